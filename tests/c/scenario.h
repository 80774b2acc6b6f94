/* The render scenario that the C interface and the C++ interface both play,
 * byte for byte: breakpoints set, then renders and seeks in this order. */
#ifndef KELVOR_TESTS_SCENARIO_H
#define KELVOR_TESTS_SCENARIO_H

#include <stdint.h>

enum { SCENARIO_RENDER, SCENARIO_SEEK };

struct scenario_step {
  int kind;
  uint32_t value; /* samples to render, or the tick to seek to */
};

/* Odd sizes that cross tick starts; a render of 0 only reports a breakpoint. */
static const struct scenario_step kScenarioSteps[] = {
    {SCENARIO_RENDER, 1000}, {SCENARIO_RENDER, 4410}, {SCENARIO_RENDER, 777},
    {SCENARIO_SEEK, 30},     {SCENARIO_RENDER, 2000}, {SCENARIO_RENDER, 0},
    {SCENARIO_SEEK, 5},      {SCENARIO_RENDER, 3000}, {SCENARIO_RENDER, 1},
};
enum { SCENARIO_STEP_COUNT = sizeof kScenarioSteps / sizeof kScenarioSteps[0] };

struct scenario_breakpoint {
  uint32_t tick, command;
};
static const struct scenario_breakpoint kScenarioBreakpoints[] = {
    {2, 0xA1}, {7, 0xB2}, {40, 0xC3}, {6, 0xD4}};
enum { SCENARIO_BREAKPOINT_COUNT = sizeof kScenarioBreakpoints / sizeof kScenarioBreakpoints[0] };

/* The output, in order: for each render its mix, then each channel's
 * samples (floats); then every breakpoint command received (uint32), then the
 * final position (uint32). A song that does not load gives "failed: " and
 * the failure's line instead. */

#endif /* KELVOR_TESTS_SCENARIO_H */

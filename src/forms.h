// The oscillator's wave forms as one table of traits, and what follows from
// it: each form's step (StepOsc), the choice of a form known only at run time
// (WithForm), and the lane masks of the block renderer (lanes.cpp). The forms
// are named by kelvor.h's WaveForm; their value functions are voicemath.h's.
//
// Another form is a name in WaveForm (and kelvor_c.h), an entry in
// kFormTraits, and, for a value function no form has yet, a Shape with its
// line in ShapeValue.
#ifndef KELVOR_FORMS_H
#define KELVOR_FORMS_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "kelvor.h"
#include "voicemath.h"

namespace kelvor {

// The value functions that forms take their output from. Each is a kind of
// lane in the block renderer, with a mask of the lanes that play it; kHeld
// (noise and silence) has none: the output is the value held, or 0.
enum class Shape : uint8_t { kSaw, kPulse, kTriangle, kPairedSaw, kPairedPulse, kHeld };
constexpr int kShapes = static_cast<int>(Shape::kHeld);  // shapes with a value function

// The accumulator that a form moves beside the main phase.
enum class Partner : uint8_t {
  kNone,
  kHigh,  // phaseHi, advanced by incHi
  kLow,   // phaseLo, advanced by incLo
};

struct FormTraits {
  WaveForm form;
  Shape shape;
  Partner partner;
  bool draws;  // takes a noise draw on the sample whose phase wraps, and holds it
};

// Every form, by its number.
constexpr FormTraits kFormTraits[] = {
    {kFormSilent, Shape::kHeld, Partner::kNone, false},
    {kFormSaw, Shape::kSaw, Partner::kNone, false},
    {kFormPulse, Shape::kPulse, Partner::kNone, false},
    {kFormTriangle, Shape::kTriangle, Partner::kNone, false},
    {kFormNoise, Shape::kHeld, Partner::kNone, true},
    {kFormSawHigh, Shape::kPairedSaw, Partner::kHigh, false},
    {kFormPulseHigh, Shape::kPairedPulse, Partner::kHigh, false},
    {kFormSawLow, Shape::kPairedSaw, Partner::kLow, false},
    {kFormPulseLow, Shape::kPairedPulse, Partner::kLow, false},
};
constexpr int kFormCount = sizeof kFormTraits / sizeof kFormTraits[0];

constexpr bool FormsInOrder() {
  for (int f = 0; f < kFormCount; ++f) {
    if (kFormTraits[f].form != f) return false;
    // A form that draws moves its phase only.
    if (kFormTraits[f].draws && kFormTraits[f].partner != Partner::kNone) return false;
  }
  return kFormTraits[kFormSilent].shape == Shape::kHeld && !kFormTraits[kFormSilent].draws;
}
static_assert(FormsInOrder(), "kFormTraits[f] is form f; a drawing form has no partner");
static_assert(kFormCount <= kStepForm + 1, "a step's mask can name every form");

// The traits of form number `form`; every number past the table is silent.
constexpr const FormTraits& TraitsOf(int form) {
  return form >= 0 && form < kFormCount ? kFormTraits[form] : kFormTraits[kFormSilent];
}
// A form that moves its accumulators; the others are silent and stand still.
constexpr bool Moves(const FormTraits& form) {
  return form.shape != Shape::kHeld || form.draws;
}
constexpr bool Moves(int form) {
  return Moves(TraitsOf(form));
}
constexpr bool DrawsNoise(int form) {
  return TraitsOf(form).draws;
}

// A shape's output from the phases before their step, before it is rounded
// to float.
template <Shape kShape, class D>
inline D ShapeValue(D phase, D partner, D pwm) {
  if constexpr (kShape == Shape::kSaw) {
    return SawValue(phase);
  } else if constexpr (kShape == Shape::kPulse) {
    return PulseValue(phase, pwm);
  } else if constexpr (kShape == Shape::kTriangle) {
    return TriangleValue(phase);
  } else if constexpr (kShape == Shape::kPairedSaw) {
    return PairedSawValue(phase, partner);
  } else {
    static_assert(kShape == Shape::kPairedPulse, "a shape with a value function");
    return PairedPulseValue(phase, partner, pwm);
  }
}

// ShapeValue as Wave::value holds it: rounded to float. A saw's value is its
// phase, a float already.
template <Shape kShape>
inline double RoundedValue(double phase, double partner, double pwm) {
  const double value = ShapeValue<kShape>(phase, partner, pwm);
  return kShape == Shape::kSaw ? value : RoundToFloat(value);
}

// The same for lanes that carry their phases as floats, with the same phases
// as doubles (widePhase, widePartner). The saw, the pulse and the triangle come out exact from
// floats: a triangle's doubling is exact, and its one addition, rounded to
// float, rounds as the double sum does once rounded (a double holds more
// than twice a float's digits). The paired pulses take their rounded levels;
// the paired saws' sum is taken in double, where it cannot overflow.
template <Shape kShape>
inline Vn RoundedValue(Vn phase, Vn partner, Vn pwm, Vd widePhase, Vd widePartner) {
  if constexpr (kShape == Shape::kPairedSaw) {
    return Narrow(PairedSawValue(widePhase, widePartner));
  } else if constexpr (kShape == Shape::kPairedPulse) {
    return PairedPulseRounded(phase, partner, pwm);
  } else {
    return ShapeValue<kShape>(phase, partner, pwm);
  }
}

// An oscillator's values as a renderer carries them, the partner being the
// accumulator that the form moves beside phase (unused by forms without one).
struct OscValues {
  double phase;
  double partner;
  double value;  // Wave::value
  double inc;
  double partnerInc;
  double pwm;
};

// One step of form kForm: the output from the phases before the step, then
// the step. Noise takes draw() on the step whose phase wraps and holds its
// value otherwise; a silent form returns 0 and moves nothing.
template <int kForm, class Draw>
inline double StepOsc(OscValues& o, Draw&& draw) {
  constexpr FormTraits form = TraitsOf(kForm);
  if constexpr (form.draws) {
    const double sum = o.phase + o.inc;
    if (Wraps(sum)) o.value = draw();
    o.phase = NextPhase(sum);
    return o.value;
  } else if constexpr (Moves(form)) {
    o.value = RoundedValue<form.shape>(o.phase, o.partner, o.pwm);
    if constexpr (form.partner != Partner::kNone) {
      AdvanceBoth(o.phase, o.partner, o.inc, o.partnerInc);
    } else {
      o.phase = Advance(o.phase, o.inc);
    }
    return o.value;
  } else {
    return 0.0;
  }
}

// The form that number `kNumber` plays: itself, or silence past the table.
template <int kNumber>
using FormTag = std::integral_constant<int, (kNumber < kFormCount ? kNumber : kFormSilent)>;

// Calls run(std::integral_constant<int, form>) for a form known only at run
// time; every number past the table as kFormSilent. A case for each number a
// step's mask can name, so that the choice is one jump through a table: the
// sample-by-sample path makes it every sample.
template <class Run>
inline decltype(auto) WithForm(int form, Run&& run) {
  static_assert(kStepForm == 15, "a case for each number a step can name");
  switch (form) {
    case 1:
      return run(FormTag<1>());
    case 2:
      return run(FormTag<2>());
    case 3:
      return run(FormTag<3>());
    case 4:
      return run(FormTag<4>());
    case 5:
      return run(FormTag<5>());
    case 6:
      return run(FormTag<6>());
    case 7:
      return run(FormTag<7>());
    case 8:
      return run(FormTag<8>());
    case 9:
      return run(FormTag<9>());
    case 10:
      return run(FormTag<10>());
    case 11:
      return run(FormTag<11>());
    case 12:
      return run(FormTag<12>());
    case 13:
      return run(FormTag<13>());
    case 14:
      return run(FormTag<14>());
    case 15:
      return run(FormTag<15>());
    default:
      return run(FormTag<kFormSilent>());
  }
}

}  // namespace kelvor

#endif  // KELVOR_FORMS_H

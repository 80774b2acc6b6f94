// An executable with no main of its own: it runs the main that the shared
// library exports.

// The player's keys, whatever has focus: Space plays and pauses, Escape
// stops, the arrows seek, digits 1 to 4 mute a channel, Home goes to the
// start. Fields that take typing, the song selector and the pattern grid
// (which has keys of its own) keep their keys.

const SEEK_SECONDS = 5;       // Left and Right
const FINE_SEEK_SECONDS = 1;  // with Shift

const TAKES_KEYS = [
  'input:not([type=checkbox]):not([type=radio]):not([type=range]):not([type=button]):not([type=file])',
  'textarea', 'select', '[contenteditable]', 'dialog', '[data-kelvor=pattern]',
].join(', ');

// actions: togglePlay(), stop(), seekBy(seconds), toggleMute(channel), toStart().
export function watchPlayerKeys(actions) {
  document.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target instanceof Element && event.target.closest(TAKES_KEYS)) return;
    const run = keyAction(event, actions);
    if (!run) return;
    event.preventDefault();  // no button pressed, box ticked, range moved or page scrolled as well
    run();
  });
}

function keyAction(event, actions) {
  const step = event.shiftKey ? FINE_SEEK_SECONDS : SEEK_SECONDS;
  switch (event.key) {
    case ' ': return () => actions.togglePlay();
    case 'Escape': return () => actions.stop();
    case 'ArrowLeft': return () => actions.seekBy(-step);
    case 'ArrowRight': return () => actions.seekBy(step);
    case 'Home': return () => actions.toStart();
    default:
      return /^[1-4]$/.test(event.key) ? () => actions.toggleMute(Number(event.key) - 1) : null;
  }
}

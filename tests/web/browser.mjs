// Debian's chromium, headless, driven through playwright-core. The machine
// may have no network: every background fetch of the browser is off.
import { chromium } from 'playwright-core';

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.KELVOR_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--autoplay-policy=no-user-gesture-required',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// Resolves once the page has drawn two more display frames: whatever reacts
// to a new size or song (observers, redraws) has run by then.
export const framesDrawn = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

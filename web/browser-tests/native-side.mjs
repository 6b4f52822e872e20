// A stand-in for the application's native side, installed into a page before
// its scripts run: commands get the replies of `scenario`, every command is
// recorded in window.__commands, and emitEvent() plays a native event.

/** Runs in the page (serialised by playwright), so it must be self-contained. */
function installNativeSide(scenario) {
  window.__commands = [];
  window.__listeners = [];
  window.webkit = {
    messageHandlers: {
      korvel: {
        async postMessage({ command, args }) {
          window.__commands.push(command);
          if (command === 'event:listen') window.__listeners.push(args);
          if (command in scenario) return scenario[command];
          // Listening to events and closing the window succeed with no value.
          return null;
        },
      },
    },
  };
}

/** The init option of harness.open() for a native side that answers with `scenario`. */
export function nativeSide(scenario = {}) {
  return { script: installNativeSide, arg: scenario };
}

/** Delivers the native event `event` to every listener the page registered for it. */
export function emitEvent(page, event, payload = null) {
  return page.evaluate(
    ([name, data]) => {
      for (const listener of window.__listeners) {
        if (listener.event === name) window.__korvelEvent(listener.id, name, data);
      }
    },
    [event, payload],
  );
}

export const UP_TO_DATE = { check_for_update: { status: 'upToDate' } };

export const READY = {
  check_for_update: {
    status: 'ready',
    version: '0.3.0',
    notes: 'Faster start-up.\nSharper icons in the status bar.\n\nThanks for testing.',
  },
};

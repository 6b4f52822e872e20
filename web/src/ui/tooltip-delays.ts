// The tooltip's two waits: the hover time before it asks to open, and the
// pause after the pointer left before it asks to close. Each asks only if
// what started it still holds when the time is up; a new wait replaces the
// one running.
import { TOOLTIP_DEFAULTS, type InstantReason, type TooltipOptions } from './tooltip-options';

export interface TooltipDelayHost {
  options(): TooltipOptions;
  /** Checked when the open wait ends. */
  stillWantsOpen(): boolean;
  /** Checked when the close wait ends. */
  stillWantsClose(): boolean;
  requestOpen(reason: InstantReason | undefined): void;
  requestClose(reason: InstantReason | undefined): void;
}

export interface TooltipDelays {
  startOpenWait(): void;
  cancelOpen(): void;
  startCloseWait(): void;
  cancelClose(): void;
}

export function createTooltipDelays(host: TooltipDelayHost): TooltipDelays {
  let openTimer: ReturnType<typeof setTimeout> | undefined;
  let closeTimer: ReturnType<typeof setTimeout> | undefined;

  const cancelOpen = (): void => {
    if (openTimer !== undefined) clearTimeout(openTimer);
    openTimer = undefined;
  };
  const cancelClose = (): void => {
    if (closeTimer !== undefined) clearTimeout(closeTimer);
    closeTimer = undefined;
  };

  return {
    startOpenWait() {
      cancelOpen();
      const delay = host.options().delay ?? TOOLTIP_DEFAULTS.delay;
      openTimer = setTimeout(() => {
        openTimer = undefined;
        // Without a delay the tooltip opens at once, and says so.
        if (host.stillWantsOpen()) host.requestOpen(delay === 0 ? 'delay' : undefined);
      }, delay);
    },
    cancelOpen,
    startCloseWait() {
      cancelClose();
      closeTimer = setTimeout(() => {
        closeTimer = undefined;
        if (host.stillWantsClose()) host.requestClose(undefined);
      }, host.options().closeDelay ?? TOOLTIP_DEFAULTS.closeDelay);
    },
    cancelClose,
  };
}

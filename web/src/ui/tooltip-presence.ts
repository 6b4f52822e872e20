// Showing and hiding the tooltip's positioner: in the top layer as a popover
// (where the engine has them) or by the `hidden` attribute, placed next to the
// trigger while it shows, and dismissed by Escape or a press elsewhere.
import { startPlacement, type PlacementOptions, type PlacementReport, type PlacementSession } from './placement';
import { subscribeKeyboardShortcuts, type KeyboardShortcuts } from './keyboard-shortcuts';
import { setHidden } from './tooltip-attributes';
import type { TooltipParts } from './tooltip-parts';

export interface TooltipPresenceHost {
  placementOptions(): PlacementOptions;
  /** A press on the popup keeps it open (it is hoverable). */
  keepsOpenOnPopupPress(): boolean;
  placed(report: PlacementReport): void;
  dismissed(): void;
  hidden(): void;
}

export interface TooltipPresence {
  /** Shows the positioner when `open`, hides it otherwise. */
  follow(open: boolean, topLayer: boolean): void;
  updatePlacement(): void;
  destroy(): void;
}

function supportsPopover(element: HTMLElement): boolean {
  return typeof element.showPopover === 'function';
}

export function createTooltipPresence({ trigger, positioner }: TooltipParts, host: TooltipPresenceHost): TooltipPresence {
  const doc = trigger.ownerDocument;
  let shown = false;
  let placement: PlacementSession | undefined;
  let escape: KeyboardShortcuts<'close'> | undefined;

  const onDocumentPress = (event: MouseEvent): void => {
    const target = event.target;
    if (target instanceof Node) {
      if (trigger.contains(target)) return;
      if (host.keepsOpenOnPopupPress() && positioner.contains(target)) return;
    }
    host.dismissed();
  };

  const stopShowing = (): void => {
    placement?.stop();
    placement = undefined;
    escape?.destroy();
    escape = undefined;
    doc.removeEventListener('mousedown', onDocumentPress, true);
  };

  return {
    follow(open, topLayer) {
      const usePopover = topLayer && supportsPopover(positioner);
      if (usePopover) {
        positioner.setAttribute('popover', 'manual');
        positioner.removeAttribute('hidden');
      } else {
        positioner.removeAttribute('popover');
        setHidden(positioner, !open);
      }
      if (open && !shown) {
        shown = true;
        if (usePopover && !positioner.matches(':popover-open')) positioner.showPopover();
        placement = startPlacement(trigger, positioner, host.placementOptions(), host.placed);
        escape = subscribeKeyboardShortcuts<'close'>(doc, {
          bindings: [{ key: 'Escape', message: 'close', whileTyping: true, whileModal: true, repeat: true }],
          onMessage: () => host.dismissed(),
        });
        doc.addEventListener('mousedown', onDocumentPress, true);
      } else if (!open && shown) {
        shown = false;
        stopShowing();
        if (usePopover && positioner.matches(':popover-open')) positioner.hidePopover();
        host.hidden();
      }
    },
    updatePlacement() {
      placement?.update(host.placementOptions());
    },
    destroy() {
      stopShowing();
      if (shown && positioner.matches(':popover-open')) positioner.hidePopover();
    },
  };
}

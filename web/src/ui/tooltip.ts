// Tooltip that opens on hover (after a delay) and on keyboard focus. It never
// opens or closes itself: it asks its owner through onRequestOpen and
// onRequestClose, and follows the `open` option it is given back.
//
// Its parts: what the pointer and focus ask for (tooltip-intent, with the
// waits of tooltip-delays), showing and placing the popup (tooltip-presence)
// and the attributes that describe its state (tooltip-attributes).
import { generatedId } from './ids';
import { physicalSide, type PlacementOptions, type PlacementReport } from './placement';
import { applyTooltipAttributes } from './tooltip-attributes';
import { watchTooltipIntent } from './tooltip-intent';
import { isHoverable, isOpen, TOOLTIP_DEFAULTS, type InstantReason, type TooltipOptions } from './tooltip-options';
import { prepositionTooltip, tooltipPartsIn, type TooltipParts } from './tooltip-parts';
import { createTooltipPresence } from './tooltip-presence';

export { TOOLTIP_DEFAULTS, type InstantReason, type TooltipOptions } from './tooltip-options';
export { tooltipPartsIn, type TooltipParts } from './tooltip-parts';

export interface Tooltip {
  update(options: TooltipOptions): void;
  destroy(): void;
}

/** Creates the tooltip on its parts, or on a container that holds them (see tooltipPartsIn). */
export function createTooltip(target: TooltipParts | Element, initial: TooltipOptions): Tooltip {
  const parts = 'trigger' in target ? target : tooltipPartsIn(target);
  const win = parts.trigger.ownerDocument.defaultView ?? window;
  let options = initial;
  // The reason of the request we made last, applied when the owner follows it.
  let requestedReason: InstantReason | undefined;
  let instant: InstantReason | undefined;
  let placed: Pick<PlacementReport, 'side' | 'align' | 'anchorHidden'> | undefined;

  const ids = { trigger: generatedId('tooltip-trigger'), popup: parts.popup.id || generatedId('tooltip-popup') };

  const requestOpen = (reason: InstantReason | undefined): void => {
    requestedReason = reason;
    options.onRequestOpen();
  };
  const requestClose = (reason: InstantReason | undefined): void => {
    requestedReason = reason;
    options.onRequestClose();
  };

  const intent = watchTooltipIntent(parts, { options: () => options, requestOpen, requestClose });

  const placementOptions = (): PlacementOptions => ({
    side: options.side,
    align: options.align,
    sideOffset: options.sideOffset,
    alignOffset: options.alignOffset,
    collisionAvoidance: options.collisionAvoidance,
    collisionBoundary: options.collisionBoundary,
    collisionPadding: options.collisionPadding,
    sticky: options.sticky,
    arrowPadding: options.arrowPadding,
    positionMethod: options.positionMethod,
    offsetAsPadding: true,
    arrow: parts.arrow,
  });

  const presence = createTooltipPresence(parts, {
    placementOptions,
    keepsOpenOnPopupPress: () => isHoverable(options),
    placed: (report) => {
      placed = report;
      render();
    },
    dismissed: () => requestClose('dismiss'),
    hidden: () => intent.forgetHoverArea(),
  });

  function render(): void {
    const open = isOpen(options);
    const rtl = win.getComputedStyle(parts.trigger).direction === 'rtl';
    applyTooltipAttributes(parts, ids, {
      open,
      side: placed?.side ?? physicalSide(options.side ?? 'top', rtl),
      align: placed?.align ?? options.align ?? 'center',
      anchorHidden: placed?.anchorHidden ?? false,
      instant,
      describesTrigger: options.describesTrigger ?? false,
      disabled: options.disabled ?? false,
    });
    presence.follow(open, options.topLayer ?? TOOLTIP_DEFAULTS.topLayer);
  }

  prepositionTooltip(parts.positioner, initial.positionMethod);
  render();

  return {
    update(next) {
      const wasOpen = isOpen(options);
      options = next;
      if (isOpen(options) !== wasOpen) {
        instant = requestedReason;
        requestedReason = undefined;
        intent.followed(isOpen(options));
      }
      render();
      presence.updatePlacement();
    },
    destroy() {
      intent.destroy();
      presence.destroy();
    },
  };
}

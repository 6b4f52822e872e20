// The tooltip's state written onto its parts: the accessible description of
// the trigger, the popup's role, and the data attributes that styles use
// (open or closed, placed side and alignment, why it changed at once).
import type { Align, LogicalSide } from './placement';
import type { InstantReason } from './tooltip-options';
import type { TooltipParts } from './tooltip-parts';

export interface TooltipIds {
  trigger: string;
  popup: string;
}

export interface TooltipLook {
  open: boolean;
  side: LogicalSide;
  align: Align;
  anchorHidden: boolean;
  instant: InstantReason | undefined;
  describesTrigger: boolean;
  disabled: boolean;
}

function setFlag(element: Element, name: string, on: boolean): void {
  if (on) element.setAttribute(name, '');
  else element.removeAttribute(name);
}

export function applyTooltipAttributes({ trigger, positioner, popup }: TooltipParts, ids: TooltipIds, look: TooltipLook): void {
  trigger.setAttribute('data-tooltip-trigger', ids.trigger);
  setFlag(trigger, 'data-popup-open', look.open);
  if (look.describesTrigger && !look.disabled) trigger.setAttribute('aria-describedby', ids.popup);
  else if (trigger.getAttribute('aria-describedby') === ids.popup) trigger.removeAttribute('aria-describedby');

  positioner.setAttribute('role', 'presentation');
  for (const element of [positioner, popup]) {
    setFlag(element, 'data-open', look.open);
    setFlag(element, 'data-closed', !look.open);
    element.setAttribute('data-side', look.side);
    element.setAttribute('data-align', look.align);
    setFlag(element, 'data-anchor-hidden', look.anchorHidden);
  }
  if (look.instant === undefined) popup.removeAttribute('data-instant');
  else popup.setAttribute('data-instant', look.instant);
  if (look.describesTrigger) {
    popup.id = ids.popup;
    popup.setAttribute('role', 'tooltip');
  }
}

/** Shows or hides the positioner by the `hidden` attribute, for when it is not a popover. */
export function setHidden(element: Element, hidden: boolean): void {
  setFlag(element, 'hidden', hidden);
}

// What a tooltip's owner tells it, and the defaults of what it may leave out.
import type { PlacementOptions } from './placement';

/** Why the tooltip last changed at once rather than after a delay. */
export type InstantReason = 'focus' | 'dismiss' | 'delay';

export interface TooltipOptions extends Omit<PlacementOptions, 'offsetAsPadding' | 'arrow'> {
  open: boolean;
  disabled?: boolean;
  /** Hover time before asking to open, in ms (default 600). */
  delay?: number;
  /** Time after the pointer left before asking to close, in ms (default 0). */
  closeDelay?: number;
  /** A press on the trigger cancels opening, a click asks to close (default true). */
  closeOnClick?: boolean;
  /** The popup closes when the pointer leaves the trigger, even towards the popup. */
  disableHoverablePopup?: boolean;
  /** The popup is the trigger's accessible description. */
  describesTrigger?: boolean;
  /** Show the positioner as a popover in the top layer (default true). */
  topLayer?: boolean;
  onRequestOpen: () => void;
  onRequestClose: () => void;
}

export const TOOLTIP_DEFAULTS = {
  delay: 600,
  closeDelay: 0,
  closeOnClick: true,
  disableHoverablePopup: false,
  topLayer: true,
} as const;

/** Whether the pointer may move from the trigger onto the popup and keep it open. */
export function isHoverable(options: TooltipOptions): boolean {
  return !(options.disableHoverablePopup ?? TOOLTIP_DEFAULTS.disableHoverablePopup);
}

/** Whether the tooltip is open as the owner last said. */
export function isOpen(options: TooltipOptions): boolean {
  return options.open && !options.disabled;
}

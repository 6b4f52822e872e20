// The elements a tooltip is made of, found in its container, and the
// positioner's place before it is first placed.
import type { PlacementOptions } from './placement';

export interface TooltipParts {
  trigger: HTMLElement;
  positioner: HTMLElement;
  popup: HTMLElement;
  arrow?: HTMLElement;
}

/**
 * The parts inside a container, marked with `data-tooltip-part`: "trigger",
 * "positioner", "popup" and optionally "arrow".
 */
export function tooltipPartsIn(container: Element): TooltipParts {
  const part = (name: string): HTMLElement | null => container.querySelector(`[data-tooltip-part="${name}"]`);
  const trigger = part('trigger');
  const positioner = part('positioner');
  const popup = part('popup');
  if (trigger === null || positioner === null || popup === null) {
    throw new Error('Tooltip: the container lacks a trigger, positioner or popup part');
  }
  return { trigger, positioner, popup, arrow: part('arrow') ?? undefined };
}

/** Takes the positioner out of the flow, with the whole viewport available. */
export function prepositionTooltip(positioner: HTMLElement, positionMethod: PlacementOptions['positionMethod']): void {
  const win = positioner.ownerDocument.defaultView ?? window;
  positioner.style.setProperty('position', positionMethod ?? 'absolute');
  positioner.style.setProperty('inset', 'auto');
  positioner.style.setProperty('margin', '0');
  positioner.style.setProperty('--available-width', `${win.innerWidth}px`);
  positioner.style.setProperty('--available-height', `${win.innerHeight}px`);
}

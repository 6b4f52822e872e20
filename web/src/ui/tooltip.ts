// Tooltip that opens on hover (after a delay) and on keyboard focus. It never
// opens or closes itself: it asks its owner through onRequestOpen and
// onRequestClose, and follows the `open` option it is given back.
import { generatedId } from './ids';
import { clampToBox, isInBox, isInHoverArea, type Box, type Point } from './hover-corridor';
import { subscribeKeyboardShortcuts, type KeyboardShortcuts } from './keyboard-shortcuts';
import {
  physicalSide,
  startPlacement,
  type Align,
  type LogicalSide,
  type PlacementOptions,
  type PlacementReport,
  type PlacementSession,
} from './placement';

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

export interface Tooltip {
  update(options: TooltipOptions): void;
  destroy(): void;
}

export const TOOLTIP_DEFAULTS = {
  delay: 600,
  closeDelay: 0,
  closeOnClick: true,
  disableHoverablePopup: false,
  topLayer: true,
} as const;

function boxOf(element: Element): Box {
  const { left, top, right, bottom } = element.getBoundingClientRect();
  return { left, top, right, bottom };
}

function setFlag(element: Element, name: string, on: boolean): void {
  if (on) element.setAttribute(name, '');
  else element.removeAttribute(name);
}

function hasFocusVisible(element: Element): boolean {
  try {
    return element.matches(':focus-visible');
  } catch {
    return false;
  }
}

function supportsPopover(element: HTMLElement): boolean {
  return typeof element.showPopover === 'function';
}

/** Creates the tooltip on its parts, or on a container that holds them (see tooltipPartsIn). */
export function createTooltip(target: TooltipParts | Element, initial: TooltipOptions): Tooltip {
  const parts = 'trigger' in target ? target : tooltipPartsIn(target);
  const { trigger, positioner, popup } = parts;
  const doc = trigger.ownerDocument;
  const win = doc.defaultView ?? window;
  let options = initial;

  // What the pointer and focus are doing.
  let onTrigger = false;
  let inArea = false;
  let focused = false;
  let exitPoint: Point | undefined;
  let openTimer: ReturnType<typeof setTimeout> | undefined;
  let closeTimer: ReturnType<typeof setTimeout> | undefined;
  // The reason of the request we made last, applied when the owner follows it.
  let requestedReason: InstantReason | undefined;
  let instant: InstantReason | undefined;
  let placed: Pick<PlacementReport, 'side' | 'align' | 'anchorHidden'> | undefined;
  let shown = false;
  let placement: PlacementSession | undefined;
  let escape: KeyboardShortcuts<'close'> | undefined;

  const triggerId = generatedId('tooltip-trigger');
  const popupId = popup.id || generatedId('tooltip-popup');

  const isOpen = (): boolean => options.open && !options.disabled;
  const hoverable = (): boolean => !(options.disableHoverablePopup ?? TOOLTIP_DEFAULTS.disableHoverablePopup);

  const cancelOpen = (): void => {
    if (openTimer !== undefined) clearTimeout(openTimer);
    openTimer = undefined;
  };
  const cancelClose = (): void => {
    if (closeTimer !== undefined) clearTimeout(closeTimer);
    closeTimer = undefined;
  };
  const requestOpen = (reason: InstantReason | undefined): void => {
    requestedReason = reason;
    options.onRequestOpen();
  };
  const requestClose = (reason: InstantReason | undefined): void => {
    requestedReason = reason;
    options.onRequestClose();
  };

  const startOpenWait = (): void => {
    cancelOpen();
    const delay = options.delay ?? TOOLTIP_DEFAULTS.delay;
    openTimer = setTimeout(() => {
      openTimer = undefined;
      if (!options.disabled && !options.open && onTrigger) requestOpen(delay === 0 ? 'delay' : undefined);
    }, delay);
  };
  const startCloseWait = (): void => {
    cancelClose();
    closeTimer = setTimeout(() => {
      closeTimer = undefined;
      if (isOpen() && !onTrigger && !(hoverable() && inArea) && !focused) requestClose(undefined);
    }, options.closeDelay ?? TOOLTIP_DEFAULTS.closeDelay);
  };

  // --- Pointer -----------------------------------------------------------

  const leaveArea = (): void => {
    stopTracking();
    exitPoint = undefined;
    const wasInArea = inArea;
    inArea = false;
    if (isOpen() && hoverable() && wasInArea && !focused) startCloseWait();
  };

  const stillInArea = (point: Point): boolean => {
    const positionerBox = boxOf(positioner);
    if (exitPoint === undefined) return isInBox(point, boxOf(trigger)) || isInBox(point, positionerBox);
    return isInHoverArea(point, exitPoint, boxOf(trigger), positionerBox);
  };

  const onPointerMove = (event: PointerEvent): void => {
    if (!stillInArea({ x: event.clientX, y: event.clientY })) leaveArea();
  };
  const onWindowOut = (event: MouseEvent): void => {
    if (event.relatedTarget === null) {
      onTrigger = false;
      leaveArea();
    }
  };
  let tracking = false;
  const startTracking = (): void => {
    if (tracking) return;
    tracking = true;
    doc.addEventListener('pointermove', onPointerMove);
  };
  function stopTracking(): void {
    if (!tracking) return;
    tracking = false;
    doc.removeEventListener('pointermove', onPointerMove);
  }

  const onTriggerEnter = (event: PointerEvent): void => {
    if (event.pointerType === 'touch') return;
    onTrigger = true;
    if (options.disabled) return;
    if (isOpen()) cancelClose();
    else startOpenWait();
  };

  const onTriggerLeave = (event: PointerEvent): void => {
    if (event.pointerType === 'touch') return;
    onTrigger = false;
    if (isOpen() && hoverable()) {
      exitPoint = clampToBox({ x: event.clientX, y: event.clientY }, boxOf(trigger));
      inArea = true;
      startTracking();
      return;
    }
    if (isOpen() && !focused) startCloseWait();
    if (!isOpen()) cancelOpen();
  };

  const onPositionerEnter = (): void => {
    if (isOpen() && hoverable()) {
      inArea = true;
      startTracking();
      cancelClose();
    }
  };

  const onPositionerLeave = (event: PointerEvent): void => {
    if (inArea && !stillInArea({ x: event.clientX, y: event.clientY })) leaveArea();
  };

  // --- Focus and presses -------------------------------------------------

  const onFocus = (): void => {
    if (!hasFocusVisible(trigger)) return;
    focused = true;
    if (!options.disabled && !isOpen()) {
      cancelOpen();
      requestOpen('focus');
    }
  };

  const onBlur = (): void => {
    focused = false;
    if (isOpen() && !onTrigger && !inArea) requestClose(undefined);
  };

  const onTriggerPress = (): void => {
    if (options.closeOnClick ?? TOOLTIP_DEFAULTS.closeOnClick) cancelOpen();
  };

  const onTriggerClick = (): void => {
    if (!isOpen() || !(options.closeOnClick ?? TOOLTIP_DEFAULTS.closeOnClick)) return;
    cancelClose();
    requestClose('dismiss');
  };

  const onDocumentPress = (event: MouseEvent): void => {
    if (!isOpen()) return;
    const target = event.target;
    if (target instanceof Node) {
      if (trigger.contains(target)) return;
      if (hoverable() && positioner.contains(target)) return;
    }
    requestClose('dismiss');
  };

  // --- Rendering ---------------------------------------------------------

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

  const render = (): void => {
    const open = isOpen();
    const topLayer = options.topLayer ?? TOOLTIP_DEFAULTS.topLayer;
    const rtl = win.getComputedStyle(trigger).direction === 'rtl';
    const side: LogicalSide = placed?.side ?? physicalSide(options.side ?? 'top', rtl);
    const align: Align = placed?.align ?? options.align ?? 'center';

    trigger.setAttribute('data-tooltip-trigger', triggerId);
    setFlag(trigger, 'data-popup-open', open);
    if (options.describesTrigger && !options.disabled) trigger.setAttribute('aria-describedby', popupId);
    else if (trigger.getAttribute('aria-describedby') === popupId) trigger.removeAttribute('aria-describedby');

    positioner.setAttribute('role', 'presentation');
    for (const element of [positioner, popup]) {
      setFlag(element, 'data-open', open);
      setFlag(element, 'data-closed', !open);
      element.setAttribute('data-side', side);
      element.setAttribute('data-align', align);
      setFlag(element, 'data-anchor-hidden', placed?.anchorHidden ?? false);
    }
    if (instant === undefined) popup.removeAttribute('data-instant');
    else popup.setAttribute('data-instant', instant);
    if (options.describesTrigger) {
      popup.id = popupId;
      popup.setAttribute('role', 'tooltip');
    }

    const usePopover = topLayer && supportsPopover(positioner);
    if (usePopover) {
      positioner.setAttribute('popover', 'manual');
      positioner.removeAttribute('hidden');
    } else {
      positioner.removeAttribute('popover');
      setFlag(positioner, 'hidden', !open);
    }
    if (open && !shown) {
      shown = true;
      if (usePopover && !positioner.matches(':popover-open')) positioner.showPopover();
      placement = startPlacement(trigger, positioner, placementOptions(), (report) => {
        placed = report;
        render();
      });
      escape = subscribeKeyboardShortcuts<'close'>(doc, {
        bindings: [{ key: 'Escape', message: 'close', whileTyping: true, whileModal: true, repeat: true }],
        onMessage: () => requestClose('dismiss'),
      });
      doc.addEventListener('mousedown', onDocumentPress, true);
    } else if (!open && shown) {
      shown = false;
      placement?.stop();
      placement = undefined;
      escape?.destroy();
      escape = undefined;
      doc.removeEventListener('mousedown', onDocumentPress, true);
      if (usePopover && positioner.matches(':popover-open')) positioner.hidePopover();
      stopTracking();
      inArea = false;
      exitPoint = undefined;
    }
  };

  // The positioner's place before the first placement: out of the flow,
  // with the whole viewport available.
  positioner.style.setProperty('position', initial.positionMethod ?? 'absolute');
  positioner.style.setProperty('inset', 'auto');
  positioner.style.setProperty('margin', '0');
  positioner.style.setProperty('--available-width', `${win.innerWidth}px`);
  positioner.style.setProperty('--available-height', `${win.innerHeight}px`);

  // The listeners for the tooltip's whole life; destroy() removes them all.
  const unlisten: Array<() => void> = [];
  const listen = <K extends keyof GlobalEventHandlersEventMap>(
    target: EventTarget,
    type: K,
    listener: (event: GlobalEventHandlersEventMap[K]) => void,
  ): void => {
    target.addEventListener(type, listener as EventListener);
    unlisten.push(() => target.removeEventListener(type, listener as EventListener));
  };
  listen(trigger, 'pointerenter', onTriggerEnter);
  listen(trigger, 'pointerleave', onTriggerLeave);
  listen(trigger, 'pointerdown', onTriggerPress);
  listen(trigger, 'click', onTriggerClick);
  listen(trigger, 'focus', onFocus);
  listen(trigger, 'blur', onBlur);
  listen(positioner, 'pointerenter', onPositionerEnter);
  listen(positioner, 'pointerleave', onPositionerLeave);
  listen(doc, 'mouseout', onWindowOut);
  render();

  return {
    update(next) {
      const wasOpen = isOpen();
      options = next;
      if (isOpen() !== wasOpen) {
        instant = requestedReason;
        requestedReason = undefined;
        if (isOpen()) cancelOpen();
        else cancelClose();
      }
      render();
      placement?.update(placementOptions());
    },
    destroy() {
      cancelOpen();
      cancelClose();
      stopTracking();
      placement?.stop();
      escape?.destroy();
      doc.removeEventListener('mousedown', onDocumentPress, true);
      for (const remove of unlisten) remove();
      if (shown && positioner.matches(':popover-open')) positioner.hidePopover();
    },
  };
}

// What the pointer and keyboard focus say about a tooltip: hovering the
// trigger (or crossing from it to a hoverable popup), keyboard focus on the
// trigger, and presses and clicks on it. It turns them into requests to the
// owner; it never opens or closes the tooltip itself.
import { clampToBox, isInBox, isInHoverArea, type Box, type Point } from './hover-corridor';
import { createTooltipDelays } from './tooltip-delays';
import { isHoverable, isOpen, TOOLTIP_DEFAULTS, type InstantReason, type TooltipOptions } from './tooltip-options';
import type { TooltipParts } from './tooltip-parts';

export interface TooltipIntentHost {
  options(): TooltipOptions;
  requestOpen(reason: InstantReason | undefined): void;
  requestClose(reason: InstantReason | undefined): void;
}

export interface TooltipIntent {
  /** The owner opened or closed the tooltip: a wait for the same is moot. */
  followed(open: boolean): void;
  /** The popup is hidden: the pointer is no longer in its hover area. */
  forgetHoverArea(): void;
  destroy(): void;
}

function boxOf(element: Element): Box {
  const { left, top, right, bottom } = element.getBoundingClientRect();
  return { left, top, right, bottom };
}

function hasFocusVisible(element: Element): boolean {
  try {
    return element.matches(':focus-visible');
  } catch {
    return false;
  }
}

export function watchTooltipIntent({ trigger, positioner }: TooltipParts, host: TooltipIntentHost): TooltipIntent {
  const doc = trigger.ownerDocument;
  const open = (): boolean => isOpen(host.options());
  const hoverable = (): boolean => isHoverable(host.options());

  let onTrigger = false;
  // The pointer is on the way from the trigger to the popup, or on it.
  let inArea = false;
  let focused = false;
  // Where the pointer left the trigger, the start of the corridor to the popup.
  let exitPoint: Point | undefined;
  let tracking = false;

  const delays = createTooltipDelays({
    options: host.options,
    stillWantsOpen: () => !host.options().disabled && !host.options().open && onTrigger,
    stillWantsClose: () => open() && !onTrigger && !(hoverable() && inArea) && !focused,
    requestOpen: host.requestOpen,
    requestClose: host.requestClose,
  });

  // --- Pointer -----------------------------------------------------------

  const stillInArea = (point: Point): boolean => {
    const positionerBox = boxOf(positioner);
    if (exitPoint === undefined) return isInBox(point, boxOf(trigger)) || isInBox(point, positionerBox);
    return isInHoverArea(point, exitPoint, boxOf(trigger), positionerBox);
  };

  const onPointerMove = (event: PointerEvent): void => {
    if (!stillInArea({ x: event.clientX, y: event.clientY })) leaveArea();
  };
  const startTracking = (): void => {
    if (tracking) return;
    tracking = true;
    doc.addEventListener('pointermove', onPointerMove);
  };
  const stopTracking = (): void => {
    if (!tracking) return;
    tracking = false;
    doc.removeEventListener('pointermove', onPointerMove);
  };

  function leaveArea(): void {
    stopTracking();
    exitPoint = undefined;
    const wasInArea = inArea;
    inArea = false;
    if (open() && hoverable() && wasInArea && !focused) delays.startCloseWait();
  }

  const onWindowOut = (event: MouseEvent): void => {
    if (event.relatedTarget === null) {
      onTrigger = false;
      leaveArea();
    }
  };

  const onTriggerEnter = (event: PointerEvent): void => {
    if (event.pointerType === 'touch') return;
    onTrigger = true;
    if (host.options().disabled) return;
    if (open()) delays.cancelClose();
    else delays.startOpenWait();
  };

  const onTriggerLeave = (event: PointerEvent): void => {
    if (event.pointerType === 'touch') return;
    onTrigger = false;
    if (open() && hoverable()) {
      exitPoint = clampToBox({ x: event.clientX, y: event.clientY }, boxOf(trigger));
      inArea = true;
      startTracking();
      return;
    }
    if (open() && !focused) delays.startCloseWait();
    if (!open()) delays.cancelOpen();
  };

  const onPositionerEnter = (): void => {
    if (open() && hoverable()) {
      inArea = true;
      startTracking();
      delays.cancelClose();
    }
  };

  const onPositionerLeave = (event: PointerEvent): void => {
    if (inArea && !stillInArea({ x: event.clientX, y: event.clientY })) leaveArea();
  };

  // --- Focus and presses -------------------------------------------------

  const onFocus = (): void => {
    if (!hasFocusVisible(trigger)) return;
    focused = true;
    if (!host.options().disabled && !open()) {
      delays.cancelOpen();
      host.requestOpen('focus');
    }
  };

  const onBlur = (): void => {
    focused = false;
    if (open() && !onTrigger && !inArea) host.requestClose(undefined);
  };

  const closesOnClick = (): boolean => host.options().closeOnClick ?? TOOLTIP_DEFAULTS.closeOnClick;

  const onTriggerPress = (): void => {
    if (closesOnClick()) delays.cancelOpen();
  };

  const onTriggerClick = (): void => {
    if (!open() || !closesOnClick()) return;
    delays.cancelClose();
    host.requestClose('dismiss');
  };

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

  return {
    followed(nowOpen) {
      if (nowOpen) delays.cancelOpen();
      else delays.cancelClose();
    },
    forgetHoverArea() {
      stopTracking();
      inArea = false;
      exitPoint = undefined;
    },
    destroy() {
      delays.cancelOpen();
      delays.cancelClose();
      stopTracking();
      for (const remove of unlisten) remove();
    },
  };
}

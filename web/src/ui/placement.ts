// Placement of a floating element (a tooltip's positioner) next to its
// anchor, kept inside the visible area by flipping and shifting, and kept up
// to date while the page scrolls, resizes or moves the anchor.
import {
  arrow,
  autoUpdate,
  computePosition,
  flip,
  hide,
  limitShift,
  offset,
  shift,
  size,
  type Boundary,
  type Middleware,
  type Placement,
  type Rect,
} from '@floating-ui/dom';

export type LogicalSide = 'top' | 'bottom' | 'left' | 'right' | 'inline-start' | 'inline-end';
export type PhysicalSide = 'top' | 'bottom' | 'left' | 'right';
export type Align = 'start' | 'center' | 'end';
export type Avoidance = 'flip' | 'shift' | 'none';

export interface CollisionAvoidance {
  side?: Avoidance;
  align?: Avoidance;
  /** Which end of the perpendicular axis to try first when both sides overflow. */
  fallbackAxisSide?: 'start' | 'end' | 'none';
}

export interface PlacementOptions {
  side?: LogicalSide;
  align?: Align;
  sideOffset?: number;
  alignOffset?: number;
  collisionAvoidance?: CollisionAvoidance;
  /** Default: the popup's clipping ancestors, within the visible viewport. */
  collisionBoundary?: Boundary;
  collisionPadding?: number | Partial<Record<PhysicalSide, number>>;
  /** Let the popup leave its anchor to stay in view. */
  sticky?: boolean;
  arrowPadding?: number;
  positionMethod?: 'absolute' | 'fixed';
  /** Realise sideOffset as padding on the popup's side facing the anchor, not as a gap. */
  offsetAsPadding?: boolean;
  arrow?: HTMLElement;
}

export interface PlacementReport {
  side: LogicalSide;
  align: Align;
  anchorHidden: boolean;
  arrowUncentered: boolean;
}

export const DEFAULT_COLLISION_PADDING = 5;

const OPPOSITE: Record<PhysicalSide, PhysicalSide> = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };

export function physicalSide(side: LogicalSide, rtl: boolean): PhysicalSide {
  if (side === 'inline-start') return rtl ? 'right' : 'left';
  if (side === 'inline-end') return rtl ? 'left' : 'right';
  return side;
}

/** The placement to try first: the side, with the alignment unless centred. */
export function preferredPlacement(side: LogicalSide, align: Align, rtl: boolean): Placement {
  const physical = physicalSide(side, rtl);
  return align === 'center' ? physical : (`${physical}-${align}` as Placement);
}

export function paddingObject(padding: PlacementOptions['collisionPadding']): Record<PhysicalSide, number> {
  if (typeof padding === 'number' || padding === undefined) {
    const all = padding ?? DEFAULT_COLLISION_PADDING;
    return { top: all, right: all, bottom: all, left: all };
  }
  return { top: padding.top ?? 0, right: padding.right ?? 0, bottom: padding.bottom ?? 0, left: padding.left ?? 0 };
}

/**
 * The middleware chain, in order: offset, then shift and flip (or flip and
 * shift), size (which reports the space available into `available`), arrow, hide.
 */
export function placementMiddleware(
  options: PlacementOptions,
  rtl: boolean,
  available: { width?: number; height?: number } = {},
): Middleware[] {
  const side = physicalSide(options.side ?? 'top', rtl);
  const align = options.align ?? 'center';
  const sideAvoidance = options.collisionAvoidance?.side ?? 'flip';
  const alignAvoidance = options.collisionAvoidance?.align ?? 'flip';
  const boundary = options.collisionBoundary ?? 'clippingAncestors';
  const padding = paddingObject(options.collisionPadding);
  const detect = { boundary, rootBoundary: 'viewport' as const };

  const flipPadding: Record<PhysicalSide, number> = {
    top: padding.top + 1,
    right: padding.right + 1,
    bottom: padding.bottom + 1,
    left: padding.left + 1,
  };
  flipPadding[OPPOSITE[side]] += 1;

  const flipStep =
    sideAvoidance === 'flip' || alignAvoidance === 'flip'
      ? flip({
          ...detect,
          padding: flipPadding,
          mainAxis: sideAvoidance === 'flip',
          crossAxis: alignAvoidance === 'flip' ? 'alignment' : false,
          fallbackAxisSideDirection: options.collisionAvoidance?.fallbackAxisSide ?? 'end',
        })
      : undefined;
  const shiftStep =
    alignAvoidance === 'none' && sideAvoidance !== 'shift'
      ? undefined
      : shift({
          ...detect,
          padding,
          mainAxis: true,
          crossAxis: options.sticky === true || sideAvoidance === 'shift',
          limiter: options.sticky ? undefined : limitShift(),
        });
  const avoidance =
    sideAvoidance === 'shift' || alignAvoidance === 'shift' || align === 'center'
      ? [shiftStep, flipStep]
      : [flipStep, shiftStep];

  const middleware: (Middleware | undefined)[] = [
    offset({ mainAxis: options.sideOffset ?? 0, alignmentAxis: options.alignOffset ?? 0 }),
    ...avoidance,
    size({
      ...detect,
      padding,
      apply: ({ availableWidth, availableHeight }) => {
        available.width = availableWidth;
        available.height = availableHeight;
      },
    }),
    options.arrow ? arrow({ element: options.arrow, padding: options.arrowPadding ?? 5 }) : undefined,
    hide({ ...detect, strategy: 'referenceHidden' }),
    captureRects,
  ];
  return middleware.filter((m): m is Middleware => m !== undefined);
}

// Keeps the final rectangles (in the popup's coordinate space) and the space
// available, which computePosition does not return.
const captureRects: Middleware = {
  name: 'captureRects',
  fn: ({ rects }) => ({ data: { reference: rects.reference, floating: rects.floating } }),
};

function roundToDevicePixels(value: number, dpr: number): number {
  return Math.round(value * dpr) / dpr;
}

function transformOrigin(side: PhysicalSide, anchor: Rect, x: number, y: number): string {
  const centreX = anchor.x + anchor.width / 2 - x;
  const centreY = anchor.y + anchor.height / 2 - y;
  switch (side) {
    case 'top':
      return `${centreX}px ${anchor.y - y}px`;
    case 'bottom':
      return `${centreX}px ${anchor.y + anchor.height - y}px`;
    case 'left':
      return `${anchor.x - x}px ${centreY}px`;
    case 'right':
      return `${anchor.x + anchor.width - x}px ${centreY}px`;
  }
}

function reportedSide(requested: LogicalSide, placed: PhysicalSide, rtl: boolean): LogicalSide {
  if (requested !== 'inline-start' && requested !== 'inline-end') return placed;
  if (placed === 'top' || placed === 'bottom') return placed;
  return physicalSide('inline-start', rtl) === placed ? 'inline-start' : 'inline-end';
}

function isRtl(element: Element): boolean {
  return element.ownerDocument.defaultView?.getComputedStyle(element).direction === 'rtl';
}

export interface PlacementSession {
  update(options: PlacementOptions): void;
  stop(): void;
}

/**
 * Places `floating` next to `anchor` now and again whenever the layout
 * changes, until stopped. `onReport` hears the placed side and alignment and
 * whether the anchor is hidden, only when one of them changed.
 */
export function startPlacement(
  anchor: HTMLElement,
  floating: HTMLElement,
  initial: PlacementOptions,
  onReport: (report: PlacementReport) => void,
): PlacementSession {
  let options = initial;
  let setProperties = new Set<string>();
  let lastReport: PlacementReport | undefined;
  let run = 0;
  let stopped = false;

  const setStyle = (properties: Record<string, string>): void => {
    for (const name of setProperties) if (!(name in properties)) floating.style.removeProperty(name);
    for (const [name, value] of Object.entries(properties)) floating.style.setProperty(name, value);
    setProperties = new Set(Object.keys(properties));
  };

  const place = async (): Promise<void> => {
    const thisRun = ++run;
    const rtl = isRtl(floating);
    const sideOffset = options.sideOffset ?? 0;
    const method = options.positionMethod ?? 'absolute';
    if (options.offsetAsPadding) {
      // Measure the popup without the padding of the previous run.
      for (const name of ['padding-top', 'padding-right', 'padding-bottom', 'padding-left']) {
        floating.style.removeProperty(name);
      }
    }
    const available: { width?: number; height?: number } = {};
    const result = await computePosition(anchor, floating, {
      placement: preferredPlacement(options.side ?? 'top', options.align ?? 'center', rtl),
      strategy: method,
      middleware: placementMiddleware(options, rtl, available),
    });
    if (stopped || thisRun !== run) return;

    const [placedSide, placedAlign] = result.placement.split('-') as [PhysicalSide, 'start' | 'end' | undefined];
    const data = result.middlewareData;
    const anchorRect = data.captureRects.reference as Rect;
    const dpr = floating.ownerDocument.defaultView?.devicePixelRatio ?? 1;
    let { x, y } = result;
    const properties: Record<string, string> = { position: method, inset: 'auto', margin: '0' };

    if (options.offsetAsPadding && sideOffset !== 0) {
      properties[`padding-${OPPOSITE[placedSide]}`] = `${sideOffset}px`;
      // The popup now reaches to the anchor: it grows towards it by the offset.
      if (placedSide === 'bottom') y -= sideOffset;
      if (placedSide === 'right') x -= sideOffset;
    }
    properties.left = `${x}px`;
    properties.top = `${y}px`;
    properties['--anchor-width'] = `${roundToDevicePixels(anchorRect.width, dpr)}px`;
    properties['--anchor-height'] = `${roundToDevicePixels(anchorRect.height, dpr)}px`;
    properties['--transform-origin'] = transformOrigin(placedSide, anchorRect, x, y);
    if (available.width !== undefined && available.height !== undefined) {
      properties['--available-width'] = `${available.width}px`;
      properties['--available-height'] = `${available.height}px`;
    }
    setStyle(properties);

    if (options.arrow && data.arrow) {
      const arrowX = data.arrow.x;
      const arrowY = data.arrow.y;
      options.arrow.style.setProperty('left', arrowX === undefined ? '' : `${arrowX}px`);
      options.arrow.style.setProperty('top', arrowY === undefined ? '' : `${arrowY}px`);
    }

    const report: PlacementReport = {
      side: reportedSide(options.side ?? 'top', placedSide, rtl),
      align: placedAlign ?? 'center',
      anchorHidden: data.hide?.referenceHidden === true,
      arrowUncentered: data.arrow !== undefined && data.arrow.centerOffset !== 0,
    };
    if (
      lastReport === undefined ||
      lastReport.side !== report.side ||
      lastReport.align !== report.align ||
      lastReport.anchorHidden !== report.anchorHidden ||
      lastReport.arrowUncentered !== report.arrowUncentered
    ) {
      lastReport = report;
      onReport(report);
    }
  };

  const schedule = (): void => {
    void place();
  };
  const cleanup = autoUpdate(anchor, floating, schedule, {
    ancestorScroll: true,
    ancestorResize: true,
    elementResize: true,
    layoutShift: true,
  });

  return {
    update(next) {
      options = next;
      schedule();
    },
    stop() {
      stopped = true;
      cleanup();
    },
  };
}

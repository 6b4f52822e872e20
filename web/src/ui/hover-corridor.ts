// The corridor between a tooltip's trigger and its popup: a pointer crossing
// it diagonally, from where it left the trigger to the popup's near edge,
// still counts as hovering.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type FacingSide = 'top' | 'bottom' | 'left' | 'right';

export function clampToBox(point: Point, box: Box): Point {
  return {
    x: Math.min(Math.max(point.x, box.left), box.right),
    y: Math.min(Math.max(point.y, box.top), box.bottom),
  };
}

export function isInBox(point: Point, box: Box): boolean {
  return point.x >= box.left && point.x <= box.right && point.y >= box.top && point.y <= box.bottom;
}

/** The side of `popup` on which `point` lies, i.e. the popup's edge that faces it. */
export function facingEdge(point: Point, popup: Box): FacingSide {
  if (point.y >= popup.bottom) return 'bottom';
  if (point.y <= popup.top) return 'top';
  return point.x <= popup.left ? 'left' : 'right';
}

/**
 * The triangle from the exit point (moved 1 px away from the popup) to the
 * two ends of the popup's edge that faces it.
 */
export function corridorTriangle(exit: Point, popup: Box): [Point, Point, Point] {
  switch (facingEdge(exit, popup)) {
    case 'bottom':
      return [{ x: exit.x, y: exit.y + 1 }, { x: popup.left, y: popup.bottom }, { x: popup.right, y: popup.bottom }];
    case 'top':
      return [{ x: exit.x, y: exit.y - 1 }, { x: popup.left, y: popup.top }, { x: popup.right, y: popup.top }];
    case 'left':
      return [{ x: exit.x - 1, y: exit.y }, { x: popup.left, y: popup.top }, { x: popup.left, y: popup.bottom }];
    case 'right':
      return [{ x: exit.x + 1, y: exit.y }, { x: popup.right, y: popup.top }, { x: popup.right, y: popup.bottom }];
  }
}

export function isInTriangle(point: Point, [a, b, c]: [Point, Point, Point]): boolean {
  const cross = (p: Point, q: Point, r: Point): number => (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  const d1 = cross(a, b, point);
  const d2 = cross(b, c, point);
  const d3 = cross(c, a, point);
  const hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
  const hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(hasNegative && hasPositive);
}

/** Whether the pointer is still over the trigger, the popup or the corridor between them. */
export function isInHoverArea(point: Point, exit: Point, trigger: Box, popup: Box): boolean {
  return isInBox(point, trigger) || isInBox(point, popup) || isInTriangle(point, corridorTriangle(exit, popup));
}

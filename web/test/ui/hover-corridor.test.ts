import { describe, expect, it } from 'vitest';
import { clampToBox, corridorTriangle, isInHoverArea } from '../../src/ui/hover-corridor';

// A 20 × 20 trigger at the bottom left and a wide tip above it, 4 px higher.
const trigger = { left: 0, top: 100, right: 20, bottom: 120 };
const tip = { left: 0, top: 70, right: 160, bottom: 96 };

describe('hover corridor', () => {
  it('clamps the exit point to the trigger', () => {
    expect(clampToBox({ x: 25, y: 99 }, trigger)).toEqual({ x: 20, y: 100 });
  });

  it('spans from just outside the exit point to the tip edge that faces it', () => {
    expect(corridorTriangle({ x: 18, y: 100 }, tip)).toEqual([
      { x: 18, y: 101 },
      { x: 0, y: 96 },
      { x: 160, y: 96 },
    ]);
    expect(corridorTriangle({ x: 50, y: 10 }, tip)[0]).toEqual({ x: 50, y: 9 });
  });

  it.each([
    ['on the trigger', { x: 10, y: 110 }, true],
    ['on the tip', { x: 150, y: 80 }, true],
    ['diagonally between them, towards the tip', { x: 40, y: 98 }, true],
    ['in the gap beside the trigger but outside the triangle', { x: 150, y: 99 }, false],
    ['to the right of the trigger', { x: 40, y: 110 }, false],
    ['below everything', { x: 10, y: 130 }, false],
  ])('%s', (_name, point, expected) => {
    expect(isInHoverArea(point, { x: 18, y: 100 }, trigger, tip)).toBe(expected);
  });
});

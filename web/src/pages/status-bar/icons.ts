// The status bar's icons: inline SVG line drawings on a 24-unit grid that
// take the text colour.

import { h, type VNode } from 'snabbdom';

type Shape = [tag: 'path' | 'rect' | 'circle', attrs: Record<string, string | number>];

const path = (d: string): Shape => ['path', { d }];

function icon(shapes: readonly Shape[], extraClass = ''): VNode {
  return h(
    `svg.status-icon${extraClass}`,
    {
      attrs: {
        viewBox: '0 0 24 24',
        fill: 'none',
        stroke: 'currentColor',
        'stroke-width': '2',
        'stroke-linecap': 'round',
        'stroke-linejoin': 'round',
        'aria-hidden': 'true',
      },
    },
    shapes.map(([tag, attrs]) => h(tag, { attrs })),
  );
}

export const lockIcon = (): VNode =>
  icon([['rect', { x: 3, y: 11, width: 18, height: 11, rx: 2, ry: 2 }], path('M7 11V7a5 5 0 0 1 10 0v4')]);

export const spinnerIcon = (): VNode =>
  icon(
    [
      'M12 2v4',
      'm16.2 7.8 2.9-2.9',
      'M18 12h4',
      'm16.2 16.2 2.9 2.9',
      'M12 18v4',
      'm4.9 19.1 2.9-2.9',
      'M2 12h4',
      'm4.9 4.9 2.9 2.9',
    ].map(path),
    '.animate-spin',
  );

export const moonIcon = (extraClass = ''): VNode =>
  icon([
    path(
      'M20.985 12.486a9 9 0 1 1-9.473-9.472c.405-.022.617.46.402.803a6 6 0 0 0 8.268 8.268c.344-.215.825-.004.803.401',
    ),
  ], extraClass);

export const sunIcon = (extraClass = ''): VNode =>
  icon([
    ['circle', { cx: 12, cy: 12, r: 4 }],
    ...[
      'M12 2v2',
      'M12 20v2',
      'm4.93 4.93 1.41 1.41',
      'm17.66 17.66 1.41 1.41',
      'M2 12h2',
      'M20 12h2',
      'm6.34 17.66-1.41 1.41',
      'm19.07 4.93-1.41 1.41',
    ].map(path),
  ], extraClass);

// A progress bar in a page's view: the progress primitive on a root element
// whose parts (label, track, indicator) carry `data-progress-part`. The
// status bar's sample activity and the update download both show one.

import { h, type VNode } from 'snabbdom';
import { effect, type Controller } from '../runtime/effects';
import { createProgress, type ProgressOptions } from '../ui/progress';

/** The progress primitive on its root element; updated on every render. */
function progressBar(root: HTMLElement, options: ProgressOptions): Controller<ProgressOptions> {
  return createProgress(root, options);
}

/** Class prefix `status` gives status-progress-root, status-progress, status-progress-indicator. */
export function progressBarView(key: string, prefix: string, label: string, options: ProgressOptions): VNode {
  return h(`div.${prefix}-progress-root`, { key, effects: [effect(progressBar, options)] }, [
    h('span.sr-only', { attrs: { 'data-progress-part': 'label' } }, label),
    h(`div.${prefix}-progress`, { attrs: { 'data-progress-part': 'track' } }, [
      h(`div.${prefix}-progress-indicator`, { attrs: { 'data-progress-part': 'indicator' } }),
    ]),
  ]);
}

/** How far a download is; total null when its size is unknown. */
export interface DownloadProgress {
  readonly received: number;
  readonly total: number | null;
}

/** Determinate while the size is known, indeterminate before the first report and without a size. */
export function downloadProgressOptions(progress: DownloadProgress | null): ProgressOptions {
  if (progress === null || progress.total === null || progress.total <= 0) return { value: null };
  return { value: progress.received, min: 0, max: progress.total };
}

export function downloadLabel(version: string): string {
  return version === '' ? 'Downloading the update' : `Downloading version ${version}`;
}

// Progress bar: determinate with a value between min and max, or
// indeterminate (value null) with an animated indicator.
import { generatedId } from './ids';

export interface ProgressOptions {
  /** null (or a non-finite number) makes the bar indeterminate. */
  value: number | null;
  min?: number;
  max?: number;
  /** Read out instead of the percentage. */
  valueText?: string;
}

export type ProgressStatus = 'indeterminate' | 'progressing' | 'complete';

export interface ProgressState {
  status: ProgressStatus;
  min: number;
  max: number;
  /** The value clamped to [min, max]; null when indeterminate. */
  value: number | null;
  /** 0 to 100; null when indeterminate. */
  percent: number | null;
  /** The text read out for the value; null when indeterminate. */
  valueText: string | null;
}

export function progressState(options: ProgressOptions): ProgressState {
  const min = options.min ?? 0;
  const max = options.max ?? 100;
  const raw = options.value;
  if (raw === null || !Number.isFinite(raw)) {
    return { status: 'indeterminate', min, max, value: null, percent: null, valueText: null };
  }
  const value = Math.min(Math.max(raw, min), max);
  const percent = max <= min ? 0 : Math.min(Math.max(((value - min) * 100) / (max - min), 0), 100);
  return {
    status: value === max ? 'complete' : 'progressing',
    min,
    max,
    value,
    percent,
    valueText: options.valueText ?? `${Math.round(percent)}%`,
  };
}

/** The indicator's width: the percentage rounded to three decimals. */
export function indicatorWidth(percent: number): string {
  return `${Math.round(percent * 1000) / 1000}%`;
}

export interface ProgressParts {
  root: HTMLElement;
  /** The accessible label; gets a generated id that the root points to. */
  label?: HTMLElement;
  /** Shows the value text when it has no content of its own. */
  value?: HTMLElement;
  track?: HTMLElement;
  indicator?: HTMLElement;
}

/** The parts inside a root, marked with `data-progress-part`: "label", "value", "track", "indicator". */
export function progressPartsIn(root: HTMLElement): ProgressParts {
  const part = (name: string): HTMLElement | undefined =>
    root.querySelector<HTMLElement>(`[data-progress-part="${name}"]`) ?? undefined;
  return { root, label: part('label'), value: part('value'), track: part('track'), indicator: part('indicator') };
}

export interface Progress {
  update(options: ProgressOptions): void;
  destroy(): void;
}

const STATUS_ATTRIBUTES: Record<ProgressStatus, string> = {
  indeterminate: 'data-indeterminate',
  progressing: 'data-progressing',
  complete: 'data-complete',
};

function setOptional(element: HTMLElement, name: string, value: string | null): void {
  if (value === null) element.removeAttribute(name);
  else element.setAttribute(name, value);
}

/** Creates the bar on its parts, or on its root element (see progressPartsIn). */
export function createProgress(target: ProgressParts | HTMLElement, initial: ProgressOptions): Progress {
  const parts = 'root' in target ? target : progressPartsIn(target);
  const { root, label, value: valuePart, track, indicator } = parts;
  const doc = root.ownerDocument;

  const filler = doc.createElement('span');
  filler.setAttribute('role', 'presentation');
  filler.className = 'sr-only';
  filler.style.userSelect = 'none';
  filler.textContent = '\u00a0';
  root.appendChild(filler);

  let labelId: string | undefined;
  if (label !== undefined) {
    labelId = label.id || generatedId('progress-label');
    label.id = labelId;
    label.setAttribute('role', 'presentation');
  }
  const valueOwnsText = valuePart !== undefined && valuePart.childNodes.length === 0;

  const apply = (options: ProgressOptions): void => {
    const state = progressState(options);
    root.setAttribute('role', 'progressbar');
    root.setAttribute('aria-valuemin', String(state.min));
    root.setAttribute('aria-valuemax', String(state.max));
    setOptional(root, 'aria-valuenow', state.value === null ? null : String(state.value));
    setOptional(root, 'aria-valuetext', state.valueText);
    setOptional(root, 'aria-labelledby', labelId ?? null);

    for (const part of [root, label, valuePart, track, indicator]) {
      if (part === undefined) continue;
      for (const [status, attribute] of Object.entries(STATUS_ATTRIBUTES)) {
        if (status === state.status) part.setAttribute(attribute, '');
        else part.removeAttribute(attribute);
      }
    }
    if (valuePart !== undefined) {
      valuePart.setAttribute('aria-hidden', 'true');
      if (valueOwnsText) valuePart.textContent = state.valueText ?? '';
    }
    if (indicator !== undefined) {
      if (state.percent === null) {
        indicator.style.removeProperty('inset-inline-start');
        indicator.style.removeProperty('height');
        indicator.style.removeProperty('width');
      } else {
        indicator.style.setProperty('inset-inline-start', '0');
        indicator.style.setProperty('height', 'inherit');
        indicator.style.setProperty('width', indicatorWidth(state.percent));
      }
    }
  };

  apply(initial);
  return {
    update: apply,
    destroy() {
      filler.remove();
    },
  };
}

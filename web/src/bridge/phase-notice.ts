// The payload of an "update-phase" event, normalised: three strings, each
// empty when the payload lacks it or carries something else.

export interface PhaseNotice {
  readonly phase: string;
  readonly version: string;
  readonly notes: string;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function toPhaseNotice(payload: unknown): PhaseNotice {
  if (typeof payload !== 'object' || payload === null) return { phase: '', version: '', notes: '' };
  const { phase, version, notes } = payload as Record<string, unknown>;
  return { phase: text(phase), version: text(version), notes: text(notes) };
}

import { expect, it } from 'vitest';
import { toPhaseNotice } from '../../src/bridge/phase-notice';

const empty = { phase: '', version: '', notes: '' };

it.each([
  ['null', null, empty],
  ['a string', 'ready', empty],
  ['a number', 7, empty],
  ['an array', ['ready'], empty],
  ['an empty object', {}, empty],
  ['a full notice', { phase: 'ready', version: '0.3.0', notes: 'n', extra: true }, { phase: 'ready', version: '0.3.0', notes: 'n' }],
  ['a numeric version', { phase: 'ready', version: 3 }, { phase: 'ready', version: '', notes: '' }],
  ['an unknown phase', { phase: 'downloading' }, { phase: 'downloading', version: '', notes: '' }],
  ['null fields', { phase: null, version: null, notes: null }, empty],
])('normalises %s', (_name, payload, notice) => {
  expect(toPhaseNotice(payload)).toEqual(notice);
});

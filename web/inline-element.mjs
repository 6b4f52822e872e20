// A script or style written inline into a document, and the source expression
// that lets it run under a content security policy without 'unsafe-inline':
// 'sha256-' followed by the base64 of the SHA-256 of the element's text as
// UTF-8, exactly as the HTML parser hands it to the engine.

import { createHash } from 'node:crypto';

/**
 * The policy's source expression for an inline element with this text.
 * @param {string} text
 */
export function hashSource(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

/**
 * The element `<tag>text</tag>` and its hash. Line breaks become line feeds,
 * as the parser makes them before the engine hashes the text; a text that
 * would end the element early (or, in a script, "<!--", which can keep it
 * from ending) is refused.
 * @param {'script' | 'style'} tag
 * @param {string} text
 * @returns {{ html: string, hash: string }}
 */
export function inlineElement(tag, text) {
  const parsed = text.replace(/\r\n?/g, '\n');
  const ends = [`</${tag}`, ...(tag === 'script' ? ['<!--'] : [])];
  const end = ends.find((marker) => parsed.toLowerCase().includes(marker));
  if (end !== undefined) throw new Error(`The inline ${tag} contains "${end}"`);
  return { html: `<${tag}>${parsed}</${tag}>`, hash: hashSource(parsed) };
}

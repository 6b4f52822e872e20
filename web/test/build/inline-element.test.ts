// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { hashSource, inlineElement } from '../../inline-element.mjs';

describe('inline element hashes', () => {
  it.each([
    // The example of the policy's own definition: base64 of the digest, not hex, of the text alone.
    ["alert('Hello, world.');", "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='"],
    // An empty element still has a hash; the engine checks it like any other.
    ['', "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"],
    // Text beyond ASCII is hashed as UTF-8 (as Latin-1, one byte, it would be 'sha256-3i4zHYka…').
    ['\u00e9', "'sha256-SplVfkAzw1Od4utlRyAXytX5VX96BiWgnxw/biumnEw='"],
  ])('hashes %j as the engine does', (text, expected) => {
    expect(hashSource(text)).toBe(expected);
  });

  it('hashes exactly the text between the tags, with line breaks as the parser leaves them', () => {
    const element = inlineElement('script', 'a();\r\nb();\rc();\n');
    expect(element.html).toBe('<script>a();\nb();\nc();\n</script>');
    expect(element.hash).toBe(hashSource('a();\nb();\nc();\n'));
    expect(inlineElement('style', 'body{margin:0}')).toEqual({
      html: '<style>body{margin:0}</style>',
      hash: hashSource('body{margin:0}'),
    });
  });

  it.each([
    ['script', 'x = "</script>";'],
    ['script', 'x = "</SCRIPT ";'],
    ['script', 'x = "<!--";'],
    ['style', 'a::after{content:"</style>"}'],
  ] as const)('refuses a %s whose text would end it early or keep it open: %j', (tag, text) => {
    expect(() => inlineElement(tag, text)).toThrow(/contains/);
  });

  it('keeps what only ends another element', () => {
    expect(inlineElement('style', 'a::after{content:"</script>"}').html).toBe('<style>a::after{content:"</script>"}</style>');
    expect(inlineElement('style', '/* <!-- */').html).toBe('<style>/* <!-- */</style>');
  });
});

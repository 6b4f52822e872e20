// Ids that tie a primitive's parts together (aria-labelledby, aria-describedby).
let counter = 0;

export function generatedId(prefix: string): string {
  counter += 1;
  return `${prefix}-${counter}`;
}

// The second reference of the math tests: MathJax 3 (mathjax-full, a devDependency) typesets
// each formula of a corpus from the LaTeX itself (inline, SVG output, in node) and prints what a
// reader sees, in ems with y growing downwards from the baseline:
//   INDEX ink X0 Y0 X1 Y1 glyphs CP:X0:Y0:X1:Y1 …   (code point in hex and ink box of each glyph;
//                                                 :b after the box for a glyph of a bold font
//                                                 that has no bold code point, such as a hat)
//   INDEX error MESSAGE                          (MathJax could not read the formula)
// Usage: node mathjax_reference.js CORPUS
const fs = require('fs');
const {mathjax} = require('mathjax-full/js/mathjax.js');
const {TeX} = require('mathjax-full/js/input/tex.js');
const {SVG} = require('mathjax-full/js/output/svg.js');
const {liteAdaptor} = require('mathjax-full/js/adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = require('mathjax-full/js/handlers/html.js');
const {AllPackages} = require('mathjax-full/js/input/tex/AllPackages.js');

// Without the packages that show unknown commands and errors as text: those are errors here.
const packages = AllPackages.filter((p) => p !== 'noundefined' && p !== 'noerrors');
const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const doc = mathjax.document('', {
  InputJax: new TeX({packages, formatError: (jax, err) => { throw err; }}),
  OutputJax: new SVG({fontCache: 'local'}),
});

// 2-D affine maps as [a, b, c, d, e, f].
const compose = (m, t) => [m[0] * t[0] + m[2] * t[1], m[1] * t[0] + m[3] * t[1], m[0] * t[2] + m[2] * t[3],
  m[1] * t[2] + m[3] * t[3], m[0] * t[4] + m[2] * t[5] + m[4], m[1] * t[4] + m[3] * t[5] + m[5]];
const apply = (m, x, y) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

function parseTransform(text) {
  let m = [1, 0, 0, 1, 0, 0];
  for (const [, name, args] of (text || '').matchAll(/(\w+)\(([^)]*)\)/g)) {
    const v = args.split(/[\s,]+/).filter((s) => s).map(Number);
    if (name === 'translate') m = compose(m, [1, 0, 0, 1, v[0], v[1] || 0]);
    else if (name === 'scale') m = compose(m, [v[0], 0, 0, v.length > 1 ? v[1] : v[0], 0, 0]);
    else if (name === 'matrix') m = compose(m, v);
    else throw new Error('transform ' + name);
  }
  return m;
}

// The points of a path (end and control points), absolute and relative commands alike.
function pathPoints(d) {
  const pts = [];
  const tokens = d.match(/[A-Za-z]|-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?/g) || [];
  let i = 0, cmd = 'M', x = 0, y = 0, sx = 0, sy = 0;
  const num = () => Number(tokens[i++]);
  const arity = {M: 2, L: 2, T: 2, Q: 4, S: 4, C: 6, H: 1, V: 1, Z: 0};
  while (i < tokens.length) {
    if (/[A-Za-z]/.test(tokens[i])) cmd = tokens[i++];
    const up = cmd.toUpperCase(), rel = cmd !== up;
    if (up === 'Z') { x = sx; y = sy; continue; }
    if (up === 'A') throw new Error('arc in path');
    const n = arity[up];
    const v = [];
    for (let k = 0; k < n; k++) v.push(num());
    if (up === 'H') { x = rel ? x + v[0] : v[0]; pts.push([x, y]); continue; }
    if (up === 'V') { y = rel ? y + v[0] : v[0]; pts.push([x, y]); continue; }
    for (let k = 0; k < n; k += 2) pts.push(rel ? [x + v[k], y + v[k + 1]] : [v[k], v[k + 1]]);
    [x, y] = pts[pts.length - 1];
    if (up === 'M') { sx = x; sy = y; cmd = rel ? 'l' : 'L'; }
  }
  return pts;
}

// A glyph of MathJax's TeX fonts as the Unicode character it shows: the font (TEX-B, TEX-C …,
// in the glyph's id) styles ASCII letters and digits and Greek into the math alphanumerics.
const LATIN = {I: [0x1D434, 0x1D44E], B: [0x1D400, 0x1D41A], BI: [0x1D468, 0x1D482], C: [0x1D49C, 0x1D4B6],
  SC: [0x1D49C, 0x1D4B6], SS: [0x1D5A0, 0x1D5BA], SSB: [0x1D5D4, 0x1D5EE], SSI: [0x1D608, 0x1D622],
  T: [0x1D670, 0x1D68A], FR: [0x1D504, 0x1D51E], FRB: [0x1D56C, 0x1D586], A: [0x1D538, 0x1D552]};
const DIGITS = {B: 0x1D7CE, SS: 0x1D7E2, SSB: 0x1D7EC, T: 0x1D7F6, A: 0x1D7D8};
const HOLES = {
  I: {h: 0x210E}, C: {B: 0x212C, E: 0x2130, F: 0x2131, H: 0x210B, I: 0x2110, L: 0x2112, M: 0x2133, R: 0x211B,
    e: 0x212F, g: 0x210A, o: 0x2134},
  FR: {C: 0x212D, H: 0x210C, I: 0x2111, R: 0x211C, Z: 0x2128},
  A: {C: 0x2102, H: 0x210D, N: 0x2115, P: 0x2119, Q: 0x211A, R: 0x211D, Z: 0x2124},
};
// The bold fonts: a glyph of one whose character has no bold code point is bold all the same.
const BOLD = new Set(['B', 'BI', 'SSB', 'FRB']);
HOLES.SC = HOLES.C;
HOLES.MI = HOLES.I;
LATIN.MI = LATIN.I;
function styled(variant, code) {
  const ch = String.fromCodePoint(code);
  if (HOLES[variant] && HOLES[variant][ch]) return HOLES[variant][ch];
  if (LATIN[variant] && /[A-Za-z]/.test(ch)) {
    return ch <= 'Z' ? LATIN[variant][0] + code - 65 : LATIN[variant][1] + code - 97;
  }
  if (DIGITS[variant] && /[0-9]/.test(ch)) return DIGITS[variant] + code - 48;
  if (variant === 'B' && code >= 0x391 && code <= 0x3A9) return 0x1D6A8 + code - 0x391;
  if (variant === 'B' && code >= 0x3B1 && code <= 0x3C9) return 0x1D6C2 + code - 0x3B1;
  return code;
}

function measure(svg) {
  const glyphs = [];
  const defs = new Map();
  const collect = (node) => {
    if (adaptor.kind(node) === '#text') return;
    if (adaptor.kind(node) === 'path' && adaptor.getAttribute(node, 'id')) {
      defs.set(adaptor.getAttribute(node, 'id'), pathPoints(adaptor.getAttribute(node, 'd') || ''));
    }
    for (const child of adaptor.childNodes(node)) collect(child);
  };
  collect(svg);
  // Returns the ink box of the node's content in the coordinates m maps to.
  const walk = (node, m) => {
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    const add = (b) => {
      for (let k = 0; k < 2; k++) { box[k] = Math.min(box[k], b[k]); box[k + 2] = Math.max(box[k + 2], b[k + 2]); }
    };
    if (adaptor.kind(node) === '#text' || adaptor.kind(node) === 'defs') return box;
    const kind = adaptor.kind(node);
    m = compose(m, parseTransform(adaptor.getAttribute(node, 'transform')));
    if (kind === 'svg' && adaptor.getAttribute(node, 'viewBox') && node !== svg) {
      // A stretchy piece: its content scaled into the viewport and clipped to it.
      const num = (a) => Number(adaptor.getAttribute(node, a) || 0);
      const [vx, vy, vw, vh] = adaptor.getAttribute(node, 'viewBox').split(/[\s,]+/).map(Number);
      const inner = compose(m, [num('width') / vw, 0, 0, num('height') / vh, num('x') - vx * num('width') / vw,
        num('y') - vy * num('height') / vh]);
      const content = [Infinity, Infinity, -Infinity, -Infinity];
      for (const child of adaptor.childNodes(node)) {
        const b = walk(child, inner);
        for (let k = 0; k < 2; k++) {
          content[k] = Math.min(content[k], b[k]); content[k + 2] = Math.max(content[k + 2], b[k + 2]);
        }
      }
      const [x0, y0] = apply(m, num('x'), num('y'));
      const [x1, y1] = apply(m, num('x') + num('width'), num('y') + num('height'));
      add([Math.max(content[0], Math.min(x0, x1)), Math.max(content[1], Math.min(y0, y1)),
        Math.min(content[2], Math.max(x0, x1)), Math.min(content[3], Math.max(y0, y1))]);
      return box;
    }
    let pts = [];
    if (kind === 'path') pts = pathPoints(adaptor.getAttribute(node, 'd') || '');
    let token = null;
    if (kind === 'use') {
      const id = (adaptor.getAttribute(node, 'xlink:href') || '').slice(1);
      pts = defs.get(id) || [];
      const match = /-TEX-([A-Z0-9]+)-([0-9A-F]+)$/.exec(id);
      if (match) {
        const code = parseInt(match[2], 16), c = styled(match[1], code);
        const alphanumeric = code >= 0x1D400 && code <= 0x1D7FF;
        token = {code: c, bold: BOLD.has(match[1]) && c === code && !alphanumeric};
      }
    }
    if (kind === 'rect') {
      const x = Number(adaptor.getAttribute(node, 'x') || 0), y = Number(adaptor.getAttribute(node, 'y') || 0);
      const w = Number(adaptor.getAttribute(node, 'width')), h = Number(adaptor.getAttribute(node, 'height'));
      pts = [[x, y], [x + w, y + h]];
    }
    if (pts.length) {
      const own = [Infinity, Infinity, -Infinity, -Infinity];
      for (const [px, py] of pts) {
        const [x, y] = apply(m, px, py);
        own[0] = Math.min(own[0], x); own[1] = Math.min(own[1], y);
        own[2] = Math.max(own[2], x); own[3] = Math.max(own[3], y);
      }
      add(own);
      if (token !== null) glyphs.push([token, own]);
    }
    for (const child of adaptor.childNodes(node)) add(walk(child, m));
    return box;
  };
  const ink = walk(svg, [1, 0, 0, 1, 0, 0]);
  // Glyphs clipped away by a stretchy piece's viewport are not counted apart; their centres
  // stay what the glyph box says.
  return {ink, glyphs: glyphs.map(([t, b]) => [t.code.toString(16), b, t.bold])};
}

const em = (v) => (v / 1000).toFixed(4);
const formulas = fs.readFileSync(process.argv[2], 'utf8').split('\n');
if (formulas.length && formulas[formulas.length - 1] === '') formulas.pop();
const out = [];
formulas.forEach((latex, index) => {
  let node;
  try {
    node = doc.convert(latex, {display: false});
  } catch (err) {
    out.push(`${index} error ${String(err.message || err).replace(/\s+/g, ' ')}`);
    return;
  }
  const svg = adaptor.firstChild(node);
  const {ink, glyphs} = measure(svg);
  if (!(ink[0] <= ink[2])) ink.fill(0);
  const glyph = ([c, b, bold]) => [c, ...b.map(em), ...(bold ? ['b'] : [])].join(':');
  out.push(`${index} ink ${ink.map(em).join(' ')} glyphs ${glyphs.map(glyph).join(' ')}`);
});
process.stdout.write(out.join('\n') + '\n');

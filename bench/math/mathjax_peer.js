// The peer of bench_math: MathJax 3 (mathjax-full, a devDependency) typesetting the same
// formulas as SVG in node. Prints the mean in-process time per formula in microseconds, over
// `rounds` passes after one warm-up pass. Usage: node mathjax_peer.js CORPUS [ROUNDS]
const fs = require('fs');
const {mathjax} = require('mathjax-full/js/mathjax.js');
const {TeX} = require('mathjax-full/js/input/tex.js');
const {SVG} = require('mathjax-full/js/output/svg.js');
const {liteAdaptor} = require('mathjax-full/js/adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = require('mathjax-full/js/handlers/html.js');
const {AllPackages} = require('mathjax-full/js/input/tex/AllPackages.js');

const formulas = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const rounds = Number(process.argv[3] || 5);
const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const doc = mathjax.document('', {InputJax: new TeX({packages: AllPackages}), OutputJax: new SVG({fontCache: 'none'})});
const run = () => {
  for (const f of formulas) adaptor.outerHTML(doc.convert(f, {display: false}));
};
run();
const start = process.hrtime.bigint();
for (let i = 0; i < rounds; i++) run();
const ns = Number(process.hrtime.bigint() - start);
console.log((ns / 1000 / rounds / formulas.length).toFixed(3));

// The chart of the users per access level: SVG, with a text alternative.
'use strict';
/* global ui, format */
/* exported showChart */

const svgNs = 'http://www.w3.org/2000/svg';
function svg(name, attributes, text) {
  const e = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes)) {
    e.setAttribute(k, String(v));
  }
  if (text !== undefined) {
    e.textContent = text;
  }
  return e;
}

function showChart(levels) {
  if (levels.length === 0) {
    return;
  }
  const bar = 44;
  const gap = 16;
  const height = 180;
  const top = 24;
  const bottom = 40;
  const left = 10;
  const width = left * 2 + levels.length * (bar + gap);
  const most = Math.max(...levels.map(([, count]) => count));
  const chart = svg('svg', {
    viewBox: `0 0 ${width} ${top + height + bottom}`,
    width,
    role: 'img',
    'aria-labelledby': 'levels-title levels-desc',
  });
  const summary = levels
    .map(([level, count]) => `level ${level}: ${format(count)} ${count === 1 ? 'user' : 'users'}`)
    .join('; ');
  chart.append(svg('title', { id: 'levels-title' }, 'Users per access level'),
               svg('desc', { id: 'levels-desc' }, summary));
  levels.forEach(([level, count], i) => {
    const h = Math.max(1, Math.round((count / most) * height));
    const x = left + i * (bar + gap) + gap / 2;
    const g = svg('g', { 'data-level': level, 'data-count': count });
    g.append(svg('rect', { class: 'bar', x, y: top + height - h, width: bar, height: h }),
             svg('text', { x: x + bar / 2, y: top + height - h - 6, 'text-anchor': 'middle' },
                 format(count)),
             svg('text', { x: x + bar / 2, y: top + height + 18, 'text-anchor': 'middle' },
                 String(level)));
    chart.append(g);
  });
  chart.append(svg('text', { x: width / 2, y: top + height + 36, 'text-anchor': 'middle' },
                   'access level'));
  const alternative = document.createElement('p');
  alternative.className = 'visually-hidden';
  alternative.textContent = `Users per access level: ${summary}.`;
  ui.chart.replaceChildren(chart, alternative);
}

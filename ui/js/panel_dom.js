// Small builders shared by the side panel's tabs.

/**
 * A new element: `attrs` become attributes, `children` (a node, a text or a list
 * of them) are appended.
 */
export function el(tag, attrs = {}, children = []) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  for (const c of [].concat(children)) node.append(c);
  return node;
}

/** A chart with its title and an inline legend of short coloured lines. */
export function chartBox(title, series, canvas) {
  return el('div', { class: 'chart-box' }, [
    el('div', { class: 'chart-head' }, [
      el('span', { class: 'chart-title' }, title),
      el(
        'span',
        { class: 'chart-legend' },
        series.map((s) =>
          el('span', { class: 'legend-item' }, [el('i', { style: `background:${s.color}` }), s.label]),
        ),
      ),
    ]),
    canvas,
  ]);
}

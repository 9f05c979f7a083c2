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

/** A chart with its title, an inline legend of short coloured lines and optional tools (export buttons). */
export function chartBox(title, series, canvas, tools = null) {
  const head = [
    el('span', { class: 'chart-title' }, title),
    el(
      'span',
      { class: 'chart-legend' },
      series.map((s) =>
        el('span', { class: 'legend-item' }, [el('i', { style: `background:${s.color}` }), s.label]),
      ),
    ),
  ];
  if (tools) head.push(tools);
  return el('div', { class: 'chart-box' }, [el('div', { class: 'chart-head' }, head), canvas]);
}

/**
 * Makes `parent`'s children look like `next` (a list of freshly built nodes)
 * while keeping every existing node that can stay, so that focus, hover, the
 * text selection and a chart's pointer survive the updates of a running run.
 * Children with a `data-key` are matched by key, others by position and tag.
 * A kept node keeps its own listeners: builders give a node the same handler
 * for the same key or position. A focused input keeps what the user typed.
 */
export function morph(parent, next) {
  const keyed = new Map();
  for (const c of parent.childNodes) if (keyOf(c) !== null) keyed.set(keyOf(c), c);
  let cur = parent.firstChild;
  for (const nu of next) {
    const node = typeof nu === 'string' ? document.createTextNode(nu) : nu;
    const k = keyOf(node);
    let match = null;
    if (k !== null) {
      match = keyed.get(k) || null;
      if (match && match.nodeName !== node.nodeName) match = null;
      keyed.delete(k);
    } else if (cur && keyOf(cur) === null && cur.nodeName === node.nodeName) {
      match = cur;
    }
    if (!match) {
      parent.insertBefore(node, cur);
      continue;
    }
    if (match === cur) cur = cur.nextSibling;
    else parent.insertBefore(match, cur);
    patch(match, node);
  }
  while (cur) {
    const after = cur.nextSibling;
    cur.remove();
    cur = after;
  }
}

function keyOf(node) {
  return node.nodeType === 1 && node.hasAttribute('data-key') ? node.getAttribute('data-key') : null;
}

function patch(old, nu) {
  if (old.nodeType === 3) {
    if (old.data !== nu.data) old.data = nu.data;
    return;
  }
  if (old.nodeType !== 1) return;
  // A chart keeps the marks of its pointer (data-hover, data-readout) that a fresh one lacks.
  if (old.nodeName !== 'CANVAS') {
    for (const { name } of [...old.attributes]) if (!nu.hasAttribute(name)) old.removeAttribute(name);
  }
  for (const { name, value } of nu.attributes) if (old.getAttribute(name) !== value) old.setAttribute(name, value);
  if (old.hidden !== nu.hidden) old.hidden = nu.hidden;
  if (old.disabled !== undefined && old.disabled !== nu.disabled) old.disabled = nu.disabled;
  // A canvas keeps its picture (the page redraws it by its key); an input keeps its text while edited.
  if (old.nodeName === 'CANVAS') return;
  if (old.nodeName === 'INPUT') {
    if (document.activeElement !== old && old.value !== nu.value) old.value = nu.value;
    return;
  }
  morph(old, [...nu.childNodes]);
}

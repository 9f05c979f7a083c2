// Files the user takes away: a chart as PNG, its data or the comparison table as
// CSV. Made in the page and handed to the browser as downloads, so they work offline.

/** One CSV text from rows of cells; a cell with a comma, quote or line break is quoted. */
export function toCsv(rows) {
  const cell = (v) => {
    const s = v === null || v === undefined || (typeof v === 'number' && !Number.isFinite(v)) ? '' : String(v);
    return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
  };
  // The mark at the start tells spreadsheet programs the text is UTF-8, so the Japanese reads right.
  return '\ufeff' + rows.map((r) => r.map(cell).join(',')).join('\r\n') + '\r\n';
}

/** A file name for the run's exports: "velka_<scenario>_<what>.<ext>". */
export function exportName(scenario, what, ext) {
  return `velka_${scenario}_${what}.${ext}`.replace(/[\\/:*?"<>|\s]+/g, '_');
}

/** Hands `blob` to the browser as a download named `name`. */
export function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

export function downloadCsv(name, rows) {
  download(name, new Blob([toCsv(rows)], { type: 'text/csv;charset=utf-8' }));
}

/** The canvas as PNG on the panel's own dark ground, so the picture reads outside the page. */
export function downloadPng(name, canvas) {
  const out = document.createElement('canvas');
  out.width = canvas.width;
  out.height = canvas.height;
  const g = out.getContext('2d');
  g.fillStyle = '#1E2229';
  g.fillRect(0, 0, out.width, out.height);
  g.drawImage(canvas, 0, 0);
  out.toBlob((blob) => blob && download(name, blob), 'image/png');
}

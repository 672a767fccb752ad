// A long table that holds only the rows in sight, and some either side: a table of 900 laps laid
// out whole takes the browser a second each time the page's layout changes, one of a few dozen
// rows a few milliseconds. Rows out of sight stand in as two gaps: a row at the end of the
// table's head, a block after the table (its body and foot stay the table's own). Printed, every
// row is in it. Every row of a table is to be as high as the others (its CSS sees to that).
const OVERSCAN = 6; // rows in the table either side of those in sight
const GUESSED_HEIGHT = 24; // px a row, until one is measured

const lists = new Set(); // those on the page, for printing
let printing = false;

// table: a <table> with its head row(s), inside its scroll box; rowOf(item) makes an item's <tr>.
export function virtualRows(table, rowOf) {
  const scroll = table.parentElement;
  const after = document.createElement('div');
  after.className = 'rows-after';
  after.ariaHidden = 'true';
  table.after(after);
  const list = {
    items: [],
    rowHeight: GUESSED_HEIGHT,
    measured: false,
    shown: null, // which items are in the table: 'first:last:of'
    // Items to list (in their order), scrolled to top (px; by default where it was).
    set(items, top = scroll.scrollTop) {
      list.items = items;
      list.shown = null;
      list.render(top);
      scroll.scrollTop = top;
    },
    // The rows in sight put in the table, unless they already are.
    render(top = scroll.scrollTop) {
      const gap = gapRow();
      if (!gap) return;
      const body = table.tBodies[0] ?? table.createTBody();
      const { items } = list, height = list.rowHeight;
      let first = 0, last = items.length;
      if (!printing) {
        first = Math.max(0, Math.min(items.length, Math.floor(top / height) - OVERSCAN));
        // As high as it may grow: before the gaps fill it, it is only as high as its header.
        const sight = Math.max(scroll.clientHeight, parseFloat(getComputedStyle(scroll).maxHeight) || 0);
        last = Math.min(items.length, first + Math.ceil(sight / height) + 2 * OVERSCAN);
      }
      const shown = `${first}:${last}:${items.length}`;
      if (shown === list.shown) return;
      const focused = document.activeElement;
      const keep = body.contains(focused) ? focused.closest('tr')?.dataset.key : undefined;
      list.shown = shown;
      body.replaceChildren(...items.slice(first, last).map(rowOf));
      gap.cells[0].style.height = `${first * height}px`;
      after.style.height = `${(items.length - last) * height}px`;
      if (!printing && !list.measured) measure(body, top);
      if (keep !== undefined) list.focus(keep);
    },
    // Scrolls so that item `index` is in sight (below the sticky header) and in the table.
    reveal(index) {
      const height = list.rowHeight, header = table.tHead?.rows[0]?.offsetHeight ?? 0;
      const top = index * height, bottom = header + top + height;
      if (top < scroll.scrollTop) scroll.scrollTop = top;
      else if (bottom > scroll.scrollTop + scroll.clientHeight) scroll.scrollTop = bottom - scroll.clientHeight;
      list.render();
    },
    // Focus to the first button (or the row) of the row with data-key `key`, where it is in the table.
    focus(key) {
      const tr = [...(table.tBodies[0]?.rows ?? [])].find((row) => row.dataset.key === key);
      (tr?.querySelector('button') ?? tr)?.focus({ preventScroll: true });
    },
    // Every row out of the table (the table is made anew).
    clear() {
      list.items = [];
      list.shown = null;
      after.style.height = '0px';
    },
  };

  // The stand-in for the rows above those in sight: the last row of the table's head.
  function gapRow() {
    const head = table.tHead;
    if (!head || head.rows.length === 0) return null;
    const last = head.rows[head.rows.length - 1];
    if (last.classList.contains('gap')) return last;
    const gap = head.insertRow();
    gap.className = 'gap';
    gap.ariaHidden = 'true';
    Object.assign(gap.insertCell(), { colSpan: head.rows[0].cells.length });
    return gap;
  }

  // Measured once, as the page's fonts lay the rows out: measuring lays out the table at once.
  function measure(body, top) {
    const height = body.rows[0]?.getBoundingClientRect().height;
    if (!(height > 0)) return;
    list.measured = true;
    if (Math.abs(height - list.rowHeight) > 0.5) {
      list.rowHeight = height;
      list.shown = null;
      list.render(top);
    }
  }

  let frame = 0;
  scroll.addEventListener('scroll', () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => list.render());
  }, { passive: true });
  lists.add(list);
  return list;
}

// Printed: every row on paper; back to those in sight after.
function setPrinting(on) {
  if (on === printing) return;
  printing = on;
  for (const list of lists) {
    list.shown = null;
    list.render();
  }
}
addEventListener('beforeprint', () => setPrinting(true));
addEventListener('afterprint', () => setPrinting(false));
matchMedia('print').addEventListener('change', (event) => setPrinting(event.matches));

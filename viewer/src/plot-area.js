// Drawing on a chart's canvas: marks drawn in a hook stay inside the plot area, as its series do.

// Saves the canvas state and clips to u's plot area; the caller restores it when done.
export function clipToPlot(u) {
  const { ctx, bbox } = u;
  ctx.save();
  ctx.beginPath();
  ctx.rect(bbox.left, bbox.top, bbox.width, bbox.height);
  ctx.clip();
}

// Colour helpers of the widgets: darkening and brightening in HSV value, hue, saturation and alpha kept.
.pragma library

// Channel values are kept as whole bytes, truncated, as the widgets' colours are specified.
function scaled(color, factor) {
    const c = Qt.color(color);
    const r = Math.round(c.r * 255), g = Math.round(c.g * 255), b = Math.round(c.b * 255);
    // Scaling HSV value with hue and saturation fixed scales every channel alike; the value
    // saturates at full brightness.
    const top = Math.max(r, g, b);
    const k = top > 0 ? Math.min(factor, 255 / top) : 0;
    return Qt.rgba(Math.floor(r * k + 1e-9) / 255, Math.floor(g * k + 1e-9) / 255,
                   Math.floor(b * k + 1e-9) / 255, c.a);
}

// Value divided by (1 + f): darken("#d5615d", 1.3) is #5c2a28.
function darken(color, f) {
    return scaled(color, 1 / (1 + f));
}

// Value multiplied by (1 + f), at most full brightness.
function brighten(color, f) {
    return scaled(color, 1 + f);
}

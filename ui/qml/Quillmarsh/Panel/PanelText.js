// Texts and colours both deck panel forms compute from their inputs: BPM text, border colour, help texts.
.pragma library

const kTimeHelpText = "**Right-click** to change the time display (elapsed / remaining).";

// Two decimals, or "--.-- BPM" for a tempo that is not above 0 (NaN included).
function bpm_text(bpm) {
    const value = Number(bpm);
    return value > 0 ? value.toFixed(2) + " BPM" : "--.-- BPM";
}

// The fader level as a border alpha 0..255: clamped, truncated, NaN as 0.
function level_alpha(level) {
    const a = Number(level) * 255;
    if (!(a > 0))
        return 0;
    return Math.floor(Math.min(a, 255));
}

function border_color(level) {
    return Qt.rgba(1, 64 / 255, 64 / 255, level_alpha(level) / 255);
}

// Backslash before every ASCII punctuation mark, so markdown shows the text exactly as typed.
function markdown_plain(text) {
    return String(text === undefined || text === null ? "" : text).replace(/[!-\/:-@\[-`{-~]/g, "\\$&");
}

// Title over artist. The break is a hard one: a bare newline would join both on one line in markdown.
function title_help_text(title, artist) {
    return markdown_plain(title) + "\\\n" + markdown_plain(artist);
}

// Share of the window-height span between lo and hi, as an 18 px strip height (0 hides the strip).
function overview_height(window_height, lo, hi) {
    const share = (Number(window_height) - lo) / (hi - lo);
    return 18 * (share > 0 ? Math.min(share, 1) : 0);
}

// Row `index` of a list model of texts or of a JS array; the empty string when there is no such row.
function option_at(options, index) {
    if (!options || index < 0)
        return "";
    if (options.length !== undefined)
        return index < options.length ? String(options[index]) : "";
    if (options.count !== undefined && index < options.count)
        return String(options.get(index));
    return "";
}

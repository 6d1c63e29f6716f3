// Colour helpers: darkening divides the HSV value by (1 + f), brightening multiplies it; alpha is kept.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    name: "Colors"

    function test_darken_data() {
        return [
            { tag: "d5615d by 1.3", color: "#d5615d", f: 1.3, expected: "#5c2a28" },
            { tag: "1f1f1f by 1.0 halves", color: "#1f1f1f", f: 1.0, expected: "#0f0f0f" },
            { tag: "232323 by 1.2", color: "#232323", f: 1.2, expected: "#0f0f0f" },
            { tag: "00c800 by 2 is a third", color: "#00c800", f: 2, expected: "#004200" },
            { tag: "factor 0 keeps the colour", color: "#00c800", f: 0, expected: "#00c800" },
            { tag: "black stays black", color: "#000000", f: 1, expected: "#000000" },
        ];
    }

    function test_darken(data) {
        compare(String(Colors.darken(data.color, data.f)), data.expected);
    }

    function test_brighten_data() {
        return [
            { tag: "232323 by 0.15", color: "#232323", f: 0.15, expected: "#282828" },
            { tag: "value saturates at full brightness", color: "#808040", f: 1.5, expected: "#ffff7f" },
            { tag: "white stays white", color: "#ffffff", f: 0.5, expected: "#ffffff" },
        ];
    }

    function test_brighten(data) {
        compare(String(Colors.brighten(data.color, data.f)), data.expected);
    }

    function test_alpha_is_kept() {
        const c = Colors.darken(Qt.rgba(1, 0, 0, 0.5), 1);
        fuzzyCompare(c.a, 0.5, 0.01);
        compare(Math.round(c.r * 255), 127);
    }
}

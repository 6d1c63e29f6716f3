// DateTimeNumberField: one number box of the date and time panel; it takes decimal digits only, and an
// edit passes on the clamped value while the typed text stays as typed.
import QtQuick
import "DateTimeText.js" as DateTimeText

Rectangle {
    id: field

    // 4 pads the text to four digits, anything else to two.
    property int digits: 2
    property int min_value: 0
    property int max_value: 9999
    property int value: 0
    // True while an edit of this box reports its value, so the value coming back leaves the typed text.
    property bool reporting: false
    readonly property string padded: digits === 4 ? DateTimeText.four_digits(value) : DateTimeText.two_digits(value)

    signal changed(int value)

    // The value an edited text stands for: a decimal number (0 when it is none), cut toward zero, held
    // inside 32 bits, then inside the box's range. Typing gives digits only; a screen reader's set value
    // may give any text, where only a sign, digits and one point count: hexadecimal, exponents and
    // words such as Infinity, which Number() would also read, are not numbers here.
    function value_of(text) {
        const decimal = /^\s*[+-]?(\d+\.?\d*|\.\d+)\s*$/;
        let number = decimal.test(text) ? Number(text) : 0;
        number = Math.max(-2147483648, Math.min(2147483647, Math.trunc(number)));
        return Math.max(field.min_value, Math.min(field.max_value, number));
    }

    width: 50
    implicitWidth: 50
    implicitHeight: 30
    color: "#1e1e1e"
    border.color: "#3c3c3c"
    border.width: 1
    radius: 3

    onPaddedChanged: {
        if (!field.reporting)
            input.text = field.padded;
    }
    Component.onCompleted: input.text = field.padded

    TextInput {
        id: input
        objectName: "number_input"
        x: 4
        y: 0
        width: field.width - 8
        height: 30
        color: "#ffffff"
        font.pixelSize: 14
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        inputMethodHints: Qt.ImhDigitsOnly
        // A numeric box: a key or a paste that is not a decimal digit is refused.
        validator: RegularExpressionValidator {
            regularExpression: /[0-9]*/
        }
        selectByMouse: true
        // A screen reader's set value edits the box as typing does, so the picker hears of it.
        readonly property bool set_value_as_typed: true
        Accessible.role: Accessible.EditableText
        Accessible.name: text
        onTextEdited: {
            if (text === "")
                return;
            field.reporting = true;
            field.changed(field.value_of(text));
            field.reporting = false;
        }
    }
}

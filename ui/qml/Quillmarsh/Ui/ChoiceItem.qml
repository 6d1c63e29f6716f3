// ChoiceItem: one choice of a ChoiceRow, a label and the integer value it stands for.
import QtQml

QtObject {
    property string label
    property int value: 0
}

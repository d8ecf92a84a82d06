import QtQuick
import QtQuick.Controls

// A Label that is always plain text, as AppText.
Label {
    textFormat: Text.PlainText
}

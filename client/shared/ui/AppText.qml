import QtQuick

// Text as the client shows it: always plain, so a name, a title or a message
// that looks like markup is shown as written and never loads anything. Markup
// the client writes itself goes in a MarkupLabel.
Text {
    textFormat: Text.PlainText
}

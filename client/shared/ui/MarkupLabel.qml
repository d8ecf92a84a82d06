import QtQuick
import QtQuick.Controls

// A label for markup the client writes itself: a link inside a sentence, a
// bold word. Whatever comes from outside (a name, a version, the service's
// message) goes into the markup only through escaped(), so it is shown as
// written and cannot add tags, links or images:
//
//   MarkupLabel {
//       id: note
//       text: "Version <b>" + note.escaped(version) + "</b>"
//   }
Label {
    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;");
    }

    textFormat: Text.StyledText
}

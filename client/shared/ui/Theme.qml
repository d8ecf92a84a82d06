pragma Singleton

import QtQuick

// Colour roles and sizes of every screen. `dark` switches the palette; screens
// bind to the roles, never to colour values.
QtObject {
    property bool dark: false

    readonly property color background: dark ? "#0b0f17" : "#f6f7f9"
    readonly property color surface: dark ? "#111827" : "#ffffff"
    readonly property color surfaceMuted: dark ? "#1f2937" : "#f3f4f6"
    readonly property color surfaceHover: dark ? "#1f2937" : "#f3f4f6"
    readonly property color border: dark ? "#374151" : "#e5e7eb"
    readonly property color inputBorder: dark ? "#4b5563" : "#d1d5db"
    readonly property color text: dark ? "#f9fafb" : "#111827"
    readonly property color mutedText: dark ? "#9ca3af" : "#6b7280"
    readonly property color disabledText: dark ? "#6b7280" : "#9ca3af"
    readonly property color primary: dark ? "#3b82f6" : "#2563eb"
    readonly property color primaryHover: dark ? "#60a5fa" : "#1d4ed8"
    readonly property color primaryText: "#ffffff"
    readonly property color primarySoft: dark ? "#172554" : "#eff6ff"
    readonly property color focus: dark ? "#93c5fd" : "#2563eb"
    readonly property color danger: dark ? "#f87171" : "#dc2626"
    // Fill of destructive buttons: darker than `danger` in the dark palette so white text reads on it.
    readonly property color destructive: "#dc2626"
    readonly property color destructiveHover: dark ? "#ef4444" : "#b91c1c"
    readonly property color success: dark ? "#4ade80" : "#16a34a"
    readonly property color warning: dark ? "#fbbf24" : "#d97706"
    readonly property color info: dark ? "#60a5fa" : "#2563eb"
    readonly property color overlay: dark ? "#b3000000" : "#66000000"
    readonly property color shadow: dark ? "#80000000" : "#1a000000"
    // Fill of neutral badges and counts: a step darker than surfaceMuted so it shows on the background too.
    readonly property color neutralSoft: dark ? "#273244" : "#e8eaee"
    readonly property color skeleton: dark ? "#273244" : "#e5e7eb"

    // Badge and banner backgrounds with the text colour that reads on them.
    readonly property color successSoft: dark ? "#052e16" : "#dcfce7"
    readonly property color successSoftText: dark ? "#86efac" : "#166534"
    readonly property color warningSoft: dark ? "#422006" : "#fef3c7"
    readonly property color warningSoftText: dark ? "#fcd34d" : "#92400e"
    readonly property color dangerSoft: dark ? "#450a0a" : "#fee2e2"
    readonly property color dangerSoftText: dark ? "#fca5a5" : "#991b1b"
    readonly property color infoSoft: dark ? "#172554" : "#dbeafe"
    readonly property color infoSoftText: dark ? "#93c5fd" : "#1e40af"

    // The five series colours of charts, in the order they cycle; apart from
    // the status colours so a series never reads as a warning.
    readonly property var chartColors: dark ? ["#60a5fa", "#34d399", "#fbbf24", "#a78bfa", "#f472b6"]
                                            : ["#2563eb", "#059669", "#d97706", "#7c3aed", "#db2777"]

    readonly property color sidebarBackground: dark ? "#0f1520" : "#f9fafb"
    readonly property color sidebarBorder: border
    readonly property color sidebarText: dark ? "#d1d5db" : "#374151"
    readonly property color sidebarMutedText: mutedText
    readonly property color sidebarHover: dark ? "#1a2230" : "#f0f1f3"
    readonly property color sidebarActive: dark ? "#1e293b" : "#e8eefc"
    readonly property color sidebarActiveText: dark ? "#f9fafb" : "#1d4ed8"

    readonly property int spacingXs: 4
    readonly property int spacingSm: 8
    readonly property int spacingMd: 12
    readonly property int spacingLg: 16
    readonly property int spacingXl: 24

    readonly property int radiusSm: 4
    readonly property int radius: 6
    readonly property int radiusLg: 10

    readonly property int controlHeight: 36
    readonly property int controlHeightSm: 30
    readonly property int focusWidth: 2

    readonly property int smallFontSize: 12
    readonly property int fontSize: 14
    readonly property int mediumFontSize: 16
    readonly property int largeFontSize: 18
    readonly property int titleFontSize: 22
    readonly property string monoFontFamily: "monospace"
}

// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "Tl/Controls" as TlControls
import "Tl/Panels"
import "Tl/Units"
import Dialogs 1.0 as TLDlg1
import "Tl/Dialogs" as TLDlg2

// The main view: menu bar, video panel, the column of player panels and the dialog objects of
// the subsystems. Every program part meets the interface here, through the root's properties,
// functions and the signal uiElementUsed.
// The root is a focus scope: it holds the keyboard focus while the application is active, and
// gives it back, when the application becomes active again, to what had it inside the view (a
// progress panel that keeps the keys from the view while it shows) rather than taking it.
FocusScope {
    id: mainItem
    objectName: "mainItem"

    property real uiLeftLevelMinValue: 0
    property real uiLeftLevelMaxValue: 100
    property real uiLeftLevelValue: 100
    property real uiRightLevelMinValue: 0
    property real uiRightLevelMaxValue: 100
    property real uiRightLevelValue: 100
    property real uiVolumeMinValue: 0
    property real uiVolumeMaxValue: 100
    property real uiVolumeValue: 50
    property string uiPlayingState: "stopped"
    property real uiPlayDuration: 300000
    property real uiPlayDurationR: 0
    property real uiPlayPosition: 0
    property real uiPlayPositionR: 0
    property string uiSongName: "Song Name"
    property real uiPitchValue: 0
    property real uiTempoValue: 100
    property bool uiFpChecked: false
    property bool uiHqChecked: true
    property bool uiEhqChecked: false
    property real uiScaleFactor: 1.0
    property real defScaleWin: 1.0
    property real defScaleWin2: 1.0
    property bool fixHiddenMenu: false
    property int screenHeight: 0
    property int screenWidth: 0

    // A progress panel (opening a song, an export) shows over the view: the main window has its
    // other windows step back meanwhile, so that nothing lies over the panel and its Cancel.
    readonly property bool progressPanelShown: nativeFmtProgress.visible || exportFmtProgress.visible

    // The menu bar's top margin while the menu is fixed: grows with the desktop's scale.
    property real topMarginGap: (defScaleWin === 1.0 ? 1.0 : (defScaleWin - 1) * 0.4 + 1) * menuBar.height

    signal uiElementUsed(string elementName, var param)
    signal sigSetMaxHeight(int h, int colapsed)
    signal sigSetMainWindowSize(int w, int h, int colapsed)
    signal sigScaleFactorChanged(real f)

    function onScaleFactorChanged() {
        sigScaleFactorChanged(uiScaleFactor)
    }

    function scaleFactorWinInit(bFixMenu, fScale) {
        fixHiddenMenu = bFixMenu
        defScaleWin = fScale
        console.log("defScaleWin =", defScaleWin)
    }

    width: 1200
    focus: Qt.application.state === Qt.ApplicationActive

    Binding {
        target: Units
        property: "ppu"
        value: mainItem.uiScaleFactor
    }

    Component.onCompleted: {
        height = menuBar.anchors.topMargin + menuBar.implicitHeight + videoOutputPanel.implicitHeight
                + panelsColumn.implicitHeight + panelsColumn.anchors.bottomMargin
    }

    // Runs before the other receivers of the same signal: they read the new values.
    onUiElementUsed: {
        console.log("elementUsed [ " + elementName + " [" + param + "] ]")
        switch (elementName) {
        case "Button_Tempo_Reset": uiTempoValue = 100; break
        case "Button_Tempo_1+": uiTempoValue += 1; break
        case "Button_Tempo_1-": uiTempoValue -= 1; break
        case "Button_Tempo_.01+": uiTempoValue += 0.01; break
        case "Button_Tempo_.01-": uiTempoValue -= 0.01; break
        case "Button_Pitch_Reset": uiPitchValue = 0; break
        case "Button_Pitch_S+": if (uiPitchValue < 23.01) uiPitchValue += 1; break
        case "Button_Pitch_S-": if (uiPitchValue > -23.01) uiPitchValue -= 1; break
        case "Button_Pitch_C+": if (uiPitchValue < 24) uiPitchValue += 0.01; break
        case "Button_Pitch_C-": if (uiPitchValue > -24) uiPitchValue -= 0.01; break
        case "Button_Play": uiPlayingState = "playing"; break
        case "Button_Pause": uiPlayingState = "paused"; break
        case "Button_Stop": uiPlayingState = "stopped"; break
        }
    }

    // The dialogs opened here are the menu bar's (openMedaiDlg, exportMediaDlg, ripDlg).
    Keys.onPressed: {
        if (event.key === Qt.Key_Space) {
            nativeFmtBuildDlg.executeShortcut("space_play", 0)
            event.accepted = true
            return
        }
        if (event.modifiers === Qt.ControlModifier) {
            event.accepted = true
            switch (event.key) {
            case Qt.Key_O: menuBar.openMediaDialog.openDialog(-1); break
            case Qt.Key_S: menuBar.exportDialog.openDialog(); break
            case Qt.Key_P: uiElementUsed("Menu_import_play_list", 0); break
            case Qt.Key_R: menuBar.ripDialog.openDialog(); break
            case Qt.Key_N: uiElementUsed("Menu_open_new_window", 0); break
            case Qt.Key_X: Qt.quit(); break
            case Qt.Key_Z: uiElementUsed("Menu_Undo", 0); break
            case Qt.Key_Y: uiElementUsed("Menu_Redo", 0); break
            default: event.accepted = false
            }
        } else if (event.modifiers === (Qt.ControlModifier | Qt.ShiftModifier) && event.key === Qt.Key_Q) {
            uiElementUsed("Menu_Fix", 0)
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#11171b"
    }

    TlControls.MenuBar {
        id: menuBar
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            topMargin: mainItem.fixHiddenMenu ? mainItem.topMarginGap : Units.u2px(2)
            leftMargin: Units.u2px(2)
            rightMargin: Units.u2px(2)
        }
        z: 1
        openMediaDialog: openMedaiDlg
        exportDialog: exportMediaDlg
        ripDialog: ripDlg
        mediaBuilder: nativeFmtBuildDlg
        onUiElementUsed: mainItem.uiElementUsed(elementName, param)

        Logo {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
        }
    }

    // Window height needed above and below the panels, for the collapse messages.
    function heightAbove() {
        return menuBar.anchors.topMargin + menuBar.height
    }
    function heightBelow() {
        return panelsColumn.height + panelsColumn.anchors.bottomMargin
    }

    VideoOutputPanel {
        id: videoOutputPanel
        property real previousHeight: 0
        property bool previousHeightFlag: false
        anchors {
            top: menuBar.bottom
            bottom: panelsColumn.top
            left: parent.left
            right: parent.right
            leftMargin: Units.u2px(2)
            rightMargin: Units.u2px(2)
        }
        Component.onCompleted: previousHeight = implicitHeight
        onCollapsedChanged: {
            if (collapsed) {
                if (!previousHeightFlag) {
                    previousHeight = height
                    previousHeightFlag = true
                }
                mainItem.sigSetMaxHeight(heightAbove() + minimumHeight + heightBelow(), 1)
            } else {
                var h = heightAbove() + previousHeight + heightBelow()
                previousHeightFlag = false
                mainItem.sigSetMainWindowSize(mainItem.width, h, 0)
            }
        }
    }

    Column {
        id: panelsColumn
        anchors {
            bottom: parent.bottom
            left: parent.left
            right: parent.right
            bottomMargin: Units.u2px(2)
            leftMargin: mainItem.fixHiddenMenu ? Units.u2px(5) : Units.u2px(2)
            rightMargin: mainItem.fixHiddenMenu ? Units.u2px(5) : Units.u2px(2)
        }

        WaveFormPanel {
            id: waveFormPan
            property real previousHeight: 0
            width: parent.width
            channInverted: true
            Component.onCompleted: previousHeight = implicitHeight
            onCollapsedChanged: mainItem.panelCollapseChanged(waveFormPan)
        }
        PlaybackPanel {
            width: parent.width
        }
        PitchTempoPanel {
            id: pitchTempoPan
            property real previousHeight: 0
            width: parent.width
            Component.onCompleted: previousHeight = implicitHeight
            onCollapsedChanged: mainItem.panelCollapseChanged(pitchTempoPan)
        }
        PlayListPanel {
            objectName: "m_palyListPanel"
            width: parent.width
        }
    }

    // The waveform or the key and tempo panel collapsed or expanded.
    function panelCollapseChanged(panel) {
        if (panel.collapsed) {
            sigSetMaxHeight(heightAbove() + videoOutputPanel.height + heightBelow() - panel.height
                            + Units.u2px(18), 1)
            panel.previousHeight = panel.height
        } else {
            var h = heightAbove() + videoOutputPanel.height + panel.previousHeight + heightBelow()
                    - Units.u2px(18)
            sigSetMainWindowSize(mainItem.width, h, 0)
        }
    }

    TLDlg1.RipDialog {
        id: ripDlg
        objectName: "m_dlg"
    }
    // The rip window, built in the background the first time it is opened; its controller (m_dlg)
    // reaches the window through the shell's item once it is built. The scale is set on the shell
    // and follows into the window.
    DialogShell {
        id: ripDlg2
        objectName: "dlgobj"
        buildInBackground: true
        property real scSF: mainItem.defScaleWin2
        property real scFontPoints: 10.0
        dialogSource: "MainRipDialog.qml"
    }
    TLDlg1.NativeFormatBuilder {
        id: nativeFmtBuildDlg
        objectName: "m_nativeFmtBuildDlg"
    }
    // The open-song progress, built on the first opening of a song (its controller calls build()).
    // It is drawn over this view, not in a window of its own (so it costs no new OpenGL context),
    // and is centred in the area it is drawn in: this view's, not the screen's.
    DialogShell {
        id: nativeFmtProgress
        objectName: "nativeFormatBuilderDlg"
        dialogSource: "MainNativeFormatBuilderDialog.qml"
    }
    TLDlg1.OpenMediaDialog {
        id: openMedaiDlg
    }
    TLDlg1.ExportFormatBuilder {
        id: exportFmtBuildDlg
        objectName: "m_exportFmtBuildDlg"
    }
    // The export progress, built on the first export (its controller calls build()).
    DialogShell {
        id: exportFmtProgress
        objectName: "exportFormatBuilderDlg"
        dialogSource: "MainExportFormatBuilderDialog.qml"
    }
    TLDlg1.ExportMediaDialog {
        id: exportMediaDlg
    }
    // Nothing opens it yet; the file dialog behind it is built on the first open().
    Item {
        id: fileSaveDlg
        objectName: "m_fileSaveDlg"
        property string title: qsTr("Export Song As")
        property string filename: "MUSIC02.dat"
        property var nameFilters: [qsTr("Karaoke files (*.dat)"), qsTr("Karaoke files (*.mp3 *.cdg)")]
        visible: false
        function open() {
            fileSaveLoader.active = true
            fileSaveLoader.item.open()
        }
        function close() {
            if (fileSaveLoader.item)
                fileSaveLoader.item.close()
        }
        Loader {
            id: fileSaveLoader
            active: false
            sourceComponent: TLDlg1.FileSaveDialog {
                title: fileSaveDlg.title
                filename: fileSaveDlg.filename
                nameFilters: fileSaveDlg.nameFilters
                visible: false
            }
        }
    }
    TLDlg2.AboutDialog {
        id: dlgAbout
        objectName: "dlgAbout"
        visible: false
    }

    // Dialogs kept beside the menu's own: the menu bar's entries open the program's dialogs
    // (openMedaiDlg, exportMediaDlg, the options dialog); these are simpler QML stand-ins.
    // Each is a light shell (DialogShell) until it is first opened, built from a file of its own
    // (so the start loads none of its types), and the contents are built only while they are
    // shown, so they cost the start nothing.

    // The interface scale as a number; a change the user makes here rescales the view.
    DialogShell {
        id: dlgUiScale
        objectName: "dlgUiScaleFactor"
        property string title: qsTr("UI Scale Factor")
        dialogSource: "MainUiScaleDialog.qml"
    }

    // Opens the chosen file as a song.
    DialogShell {
        id: dlgOpenMedia
        objectName: "dlg_openmedia"
        property string title: qsTr("Please choose a media file")
        // The local path of a file URL; empty for anything that is not a local file.
        function localPath(url) {
            var text = url.toString()
            if (text.indexOf("file://") !== 0)
                return ""
            return decodeURIComponent(text.substring(7))
        }
        function openChosen(url) {
            var path = localPath(url)
            return path !== "" && nativeFmtBuildDlg.openMedia(path)
        }
        dialogSource: "MainOpenMediaDialog.qml"
    }

    DialogShell {
        id: dlgExportMedia
        objectName: "dlg_exportmedia"
        property string title: qsTr("Export Song As")
        dialogSource: "MainExportMediaDialog.qml"
    }

    // The audio and video bit rates for an export, in Kbps, from the lists the export offers.
    DialogShell {
        id: dlgBitRate
        objectName: "m_dlgBitRate"
        property string title: qsTr("Select the bit rate")

        readonly property var audioRates: [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
        readonly property var videoRates: [128, 256, 400, 512, 800, 1024, 1512, 1800, 2048, 3056, 3568, 4096]
        property int audioIndex: 0
        property int videoIndex: 0

        // The entry of rates for a source's rate: -1 asks for the highest, a rate below 1 keeps
        // the current entry, any other the nearest (the lower one on a tie).
        function entryFor(rates, rate, current) {
            if (rate === -1)
                return rates.length - 1
            if (!(rate >= 1))
                return current
            var best = 0
            for (var i = 1; i < rates.length; ++i)
                if (Math.abs(rates[i] - rate) < Math.abs(rates[best] - rate))
                    best = i
            return best
        }
        // Preselects the entries nearest the source's audio and video bit rates and shows the
        // dialog.
        function openBitRate(audioKbps, videoKbps) {
            audioIndex = entryFor(audioRates, audioKbps, audioIndex)
            videoIndex = entryFor(videoRates, videoKbps, videoIndex)
            open()
        }
        function getAudioBitRate() {
            return audioRates[audioIndex]
        }
        function getVideoBitRate() {
            return videoRates[videoIndex]
        }

        dialogSource: "MainBitRateDialog.qml"
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The sign-in page. All logic is in LoginPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property LoginPageState pageState

    readonly property LoginPageState login: pageState
    property int busyAnimation: 0

    // The body carries the title; the bar shows the brand icon.
    initialFocus: focusTargetItem()

    function focusTargetItem() {
        const where = login ? login.focusTarget : "account";
        return where === "button" ? loginButton : where === "password" ? passwordField : accountField;
    }

    Component.onCompleted: if (login) login.start()
    Component.onDestruction: if (login) login.dispose()

    Connections {
        target: page.login
        function onFocusTargetChanged() { page.focusOn(page.focusTargetItem()); }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 12

            FutureAssetImage {
                objectName: "pageLogo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: found ? 145 : 0
                Layout.preferredWidth: page.width - 48
                assetTemplate: "assets/images/alias/{{source}}/logo{{lang}}.png"
                centresInk: true
            }

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: Texts.tr("login_title", Texts.revision)
                font.pixelSize: 24
                font.bold: true
                color: Theme.textColor
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Text {
                    Layout.fillWidth: true
                    text: Texts.trFirstOf(["email_or_phone", "email"], Texts.revision)
                    color: Theme.textColor
                    elide: Text.ElideRight
                }
                Text {
                    text: Texts.trFirstOf(["username_recovery", "user_recovery"], Texts.revision)
                    color: Theme.pageAccentColor
                    font.underline: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Keys.onReturnPressed: if (page.login) page.login.showAccountRecovery()
                    Keys.onSpacePressed: if (page.login) page.login.showAccountRecovery()
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (page.login) page.login.showAccountRecovery()
                    }
                }
            }

            EmailField {
                id: accountField
                objectName: "accountField"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                hint: Texts.trFirstOf(["placeholder_email_or_phone", "placeholder_email"], Texts.revision)
                text: page.login ? page.login.name : ""
                onEdited: (value) => { if (page.login) page.login.name = value; }
                onSubmitted: passwordField.forceActiveFocus()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Text {
                    Layout.fillWidth: true
                    text: Texts.tr("password", Texts.revision)
                    color: Theme.textColor
                }
                Text {
                    objectName: "passRecoveryLink"
                    text: Texts.tr("pass_recovery", Texts.revision)
                    color: Theme.pageAccentColor
                    font.underline: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Keys.onReturnPressed: if (page.login) page.login.openPasswordRecovery()
                    Keys.onSpacePressed: if (page.login) page.login.openPasswordRecovery()
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (page.login) page.login.openPasswordRecovery()
                    }
                }
            }

            PasswordField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: page.login ? page.login.password : ""
                shown: page.login ? page.login.passwordVisible : false
                toggleEnabled: page.login ? !page.login.savedPasswordMode : true
                onTextEdited: if (page.login) page.login.password = text
                onToggled: if (page.login) page.login.togglePasswordVisible()
                onSubmitted: if (page.login) page.login.submit()
                onActiveFocusChanged: if (activeFocus && page.login && page.login.savedPasswordMode) selectAll()
                Keys.onPressed: (event) => {
                    if (page.login && page.login.savedPasswordMode && event.text.length > 0
                            && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Tab) {
                        page.login.typeOverSavedPassword(event.text);
                        event.accepted = true;
                    }
                }
            }

            PillButton {
                id: loginButton
                objectName: "loginButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.maximumWidth: page.width - 48
                label: Texts.tr("login_button", Texts.revision)
                busyProgress: page.login && page.login.submitting ? 1 : 0
                Behavior on busyProgress { NumberAnimation { duration: 300 } }
                onClicked: if (page.login) page.login.submit()
            }

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                color: Theme.textColor
                linkColor: Theme.pageAccentColor
                text: Texts.tr("have_no_account", Texts.revision)
                      + "<a href=\"register\"><u>" + Texts.tr("login_register", Texts.revision) + "</u></a>"
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: Texts.tr("login_register", Texts.revision)
                Keys.onReturnPressed: linkActivated("register")
                Keys.onSpacePressed: linkActivated("register")
                onLinkActivated: if (page.login) page.login.openRegistration()
            }
        }
    }
}

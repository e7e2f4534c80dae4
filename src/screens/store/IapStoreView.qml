import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The store page's in-app purchase view: a line saying why there are no plans yet, or the
// regular plans and then the vip plans in one list; a card buys its plan. Logic in
// IapStorePageState.
FocusScope {
    id: view

    required property IapStorePageState iap

    objectName: "iapStoreView"

    Text {
        objectName: "iapStoreStatus"
        visible: view.iap.statusText.length > 0
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 20
        text: view.iap.statusText
        font.pixelSize: 16
        color: Theme.textColor
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    ListView {
        id: planList
        objectName: "iapPlans"
        anchors.fill: parent
        visible: view.iap.statusText.length === 0
        focus: true
        clip: true
        spacing: 16
        topMargin: 12
        bottomMargin: 12
        keyNavigationEnabled: true
        model: view.iap.regularCards.concat(view.iap.vipCards)
        ScrollBar.vertical: ScrollBar {}
        delegate: Item {
            required property var modelData
            required property int index
            width: ListView.view.width
            implicitHeight: card.implicitHeight
            PlanCard {
                id: card
                x: 16
                width: parent.width - 32
                plan: parent.modelData
                focus: parent.ListView.isCurrentItem
                enabled: !view.iap.busy
                onChosen: view.iap.selectPlan(plan.id)
            }
        }
    }
}

#pragma once

// Inside the component layer only: where a component's Qt object hangs in Qt's tree.

class QObject;
class TComponent;

// The Qt parent for the Qt object of a component that is not a control (a timer, a tray
// icon): its owner's widget when the owner is a control, so that findChild on the form's
// window reaches it by name; otherwise none. Made where controls are (Control.cpp): this
// layer's inside knows no component class.
QObject* QtParentFor(TComponent* Owner);

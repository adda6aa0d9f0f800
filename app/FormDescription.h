// The main window's form as data, shared by every front end: each control
// with its class, name, parent, geometry, caption or items, tab order, tab
// stop, alignment and anchors. The Qt window and the Win32 window are both
// built from it, so that they lay the form out alike; adding a field means
// adding one row here (and its value in FieldModel).
//
// Geometry is in pixels relative to the parent's client area. A control
// aligned to a side takes the whole width (Top, Bottom) or the rest of the
// parent (Client); controls aligned to the same side stack inwards in list
// order, the first one outermost. Texts are UTF-8: they are the program's
// own constants, not the user's, and each toolkit converts them once.
#pragma once

#include <string>
#include <vector>

enum class TControlClass {
    Label,
    Edit,
    PasswordEdit,   // one-line edit showing "x" for each character
    HintField,      // read-only, borderless one-line edit in its parent's colour
    Memo,           // multi-line edit, vertical scroll bar, no word wrap
    RadioGroup,     // group box of radio buttons, Items in Columns
    FileNameEdit,   // one-line edit with a browse button at its right end
    Panel,          // plain container
    ScrollBox,      // borderless scrolling container
    PageControl,    // tab control; its children are TabSheets, in tab order
    TabSheet,
    Splitter,       // horizontal bar that resizes the control below it
    LogPane,        // read-only multi-line log
    ProgressBar,
    ToolBar,
    ToolButton,     // bound to Action
    ToolSeparator,
};

enum class TAlign { None, Top, Bottom, Client };

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct TControlDescription {
    TControlClass Class = TControlClass::Panel;
    std::string Name;
    std::string Parent;  // "" for the form itself
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    TAlign Align = TAlign::None;
    unsigned Anchors = akLeft | akTop;
    std::string Caption;
    std::vector<std::string> Items;
    int Columns = 1;
    int ItemIndex = -1;
    int TabOrder = -1;  // position among its siblings; -1: none
    bool TabStop = false;
    bool Visible = true;
    std::string Action;  // tool buttons
};

struct TActionDescription {
    std::string Name;
    std::string Caption;
    std::string Hint;
    int ImageIndex;
};

struct TFormDescription {
    std::string Name;
    std::string Caption;
    int Width = 0;
    int Height = 0;
    std::string FontName;
    int FontHeightPixels = 0;
    // Parents come before their children; siblings in creation order.
    std::vector<TControlDescription> Controls;
    std::vector<TActionDescription> Actions;

    // nullptr when there is no such control.
    const TControlDescription* Find(const std::string& name) const;
    // The children of parent ("" for the form), in list order.
    std::vector<const TControlDescription*> Children(const std::string& parent) const;
    // The focus chain of the whole window: a depth-first walk of the
    // children in tab order, keeping the controls that are tab stops.
    std::vector<const TControlDescription*> TabChain() const;
};

const TFormDescription& FormMailSortelloDescription();

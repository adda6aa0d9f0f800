/*
 * Builds the one description of the mail window that the front ends lay out, and answers lookups
 * over it. Small helper factories fill rows with the form's fixed columns and sizes. The Add
 * functions append rows section by section, each parent before its children, and Build runs them
 * in order and attaches the actions. Find and Children scan Controls by name, and TabChain walks
 * the parent links down from the form.
 */
#include "app/FormDescription.h"

#include <algorithm>

namespace {

using C = TControlClass;
using Items = std::vector<std::string>;

const Items AuthItems = {"None", "Default", "SASL"};
const Items BoolItems = {"False (no)", "True (si)"};

// Base of every helper: unset fields keep the struct defaults, so the row is no tab stop and has
// tab order -1.
TControlDescription Named(C cls, const char* name, const char* parent) {
    TControlDescription c;
    c.Class = cls;
    c.Name = name;
    c.Parent = parent;
    return c;
}

TControlDescription Control(C cls, const char* name, const char* parent, int left, int top, int width, int height) {
    TControlDescription c = Named(cls, name, parent);
    c.Left = left;
    c.Top = top;
    c.Width = width;
    c.Height = height;
    return c;
}

// Size becomes Height only for Top and Bottom; for Client the parent's remaining area decides. All
// aligned rows follow the parent's width, and all but Top ones also follow its bottom edge: Bottom
// gives anchors 15, Top gives 7.
TControlDescription Aligned(C cls, const char* name, const char* parent, TAlign align, int size, int tabOrder = -1) {
    TControlDescription c = Named(cls, name, parent);
    c.Align = align;
    if (align == TAlign::Top || align == TAlign::Bottom) c.Height = size;
    c.Anchors = akLeft | akTop | akRight | (align == TAlign::Top ? 0u : unsigned(akBottom));
    c.TabOrder = tabOrder;
    return c;
}

// Labels form the left column at x 16, 100 wide, with 13 pixels per text line, so two lines give
// 26.
TControlDescription Label(const char* name, const char* parent, const char* caption, int top, int lines = 1) {
    TControlDescription c = Control(C::Label, name, parent, 16, top, 100, 13 * lines);
    c.Caption = caption;
    return c;
}

// Every input is a tab stop with the given order; one-line inputs default to 21 pixels high.
TControlDescription Input(C cls, const char* name, const char* parent, int tabOrder, int left, int top, int width,
                          int height = 21) {
    TControlDescription c = Control(cls, name, parent, left, top, width, height);
    c.TabOrder = tabOrder;
    c.TabStop = true;
    return c;
}

TControlDescription Edit(const char* name, const char* parent, int tabOrder, int top) {
    return Input(C::Edit, name, parent, tabOrder, 120, top, 150);
}

// Hints fill the third column at x 288. They keep a tab order for sorting, but are not tab stops,
// so TabChain skips them.
TControlDescription Hint(const char* name, const char* parent, const char* text, int tabOrder, int top) {
    TControlDescription c = Input(C::HintField, name, parent, tabOrder, 288, top, 209);
    c.TabStop = false;
    c.Caption = text;
    return c;
}

// Radio groups are 34 high in the edit column; itemIndex checks one entry, e.g. 1 in BoolItems is
// the True entry.
TControlDescription Radio(const char* name, const char* parent, const char* caption, const Items& items,
                          int columns, int itemIndex, int tabOrder, int top, int width) {
    TControlDescription c = Input(C::RadioGroup, name, parent, tabOrder, 120, top, width, 34);
    c.Caption = caption;
    c.Items = items;
    c.Columns = columns;
    c.ItemIndex = itemIndex;
    return c;
}

// A Panel at x 0 with a tab order but no tab stop, so TabChain only walks into it.
TControlDescription Block(const char* name, const char* parent, int tabOrder, int top, int width, int height) {
    TControlDescription c = Control(C::Panel, name, parent, 0, top, width, height);
    c.TabOrder = tabOrder;
    return c;
}

// The parent is the literal name of the page control row added in AddPages.
TControlDescription Sheet(const char* name, const char* caption, int tabOrder) {
    TControlDescription c = Aligned(C::TabSheet, name, "PageControl", TAlign::Client, 0, tabOrder);
    c.Caption = caption;
    return c;
}

// Separators are 8 wide and buttons 88, all 38 high; action must match a name in the form's
// Actions.
TControlDescription Tool(C cls, const char* name, const char* action = "") {
    TControlDescription c = Control(cls, name, "ToolBar", 0, 0, cls == C::ToolSeparator ? 8 : 88, 38);
    c.Action = action;
    return c;
}

void AddFrame(std::vector<TControlDescription>& f) {
    TControlDescription heading = Aligned(C::Label, "Label1", "", TAlign::Top, 13);
    heading.Caption = "TelVara - Programma per sortellare l'invio delle mail in varie modalit\xC3\xA0";
    f.push_back(heading);
    // List order sets the stacking: pnlSotto, added before Splitter, lies at the very bottom, the
    // splitter above it, and ScrollBox2 fills the rest.
    f.push_back(Aligned(C::Panel, "pnlSotto", "", TAlign::Bottom, 175, 0));
    f.push_back(Aligned(C::Splitter, "Splitter", "", TAlign::Bottom, 3));
    f.push_back(Aligned(C::ScrollBox, "ScrollBox2", "", TAlign::Client, 0, 2));
    // The height is the three blocks stacked inside: Panel1 at 0 (64), PageControl at 64 (214) and
    // Panel2 at 278 (261), 539 in all.
    f.push_back(Control(C::Panel, "JvPanel1", "ScrollBox2", 0, 0, 652, 64 + 214 + 261));
}

void AddCredentials(std::vector<TControlDescription>& f) {
    f.push_back(Block("Panel1", "JvPanel1", 0, 0, 580, 64));
    f.push_back(Label("Label2", "Panel1", "Utente", 8));
    f.push_back(Edit("edtUserName", "Panel1", 0, 4));
    f.push_back(Label("Label3", "Panel1", "Password", 32));
    f.push_back(Input(C::PasswordEdit, "edtPassword", "Panel1", 1, 120, 28, 150));
}

void AddPages(std::vector<TControlDescription>& f) {
    f.push_back(Block("PageControl", "JvPanel1", 1, 64, 580, 214));
    // Keeps Block's geometry and tab order and only swaps the class; the name must stay
    // PageControl because Sheet refers to it.
    f.back().Class = C::PageControl;

    f.push_back(Sheet("TabSheetMAPI", "  MAPI  ", 0));
    f.push_back(Radio("edtShowDialog_mapi", "TabSheetMAPI", " Show dialog ", BoolItems, 2, 1, 0, 8, 209));
    f.push_back(Radio("edtUseAppHandle_mapi", "TabSheetMAPI", " Use App Handle ", BoolItems, 2, 0, 1, 48, 209));

    const char* smtp = "TabSheetSMTP";
    f.push_back(Sheet(smtp, " SMTP senza crittografia ", 1));
    f.push_back(Label("Label10", smtp, "Host, server di invio", 12));
    f.push_back(Edit("edtHost_smtp", smtp, 0, 8));
    f.push_back(Hint("Edit4", smtp, "es:  smtp.example.com", 1, 8));
    f.push_back(Label("Label11", smtp, "Porta", 36));
    f.push_back(Edit("edtPort_smtp", smtp, 2, 32));
    f.push_back(Hint("Edit6", smtp, "es:  25", 3, 32));
    // Three columns for the three AuthItems; item 1 checks Default here, while the encrypted sheet
    // checks None.
    f.push_back(Radio("edtAuthType_smtp", smtp, " Authentication Type ", AuthItems, 3, 1, 4, 60, 289));

    f.push_back(Sheet("TabSheetSmtpCript", " SMTP con crittografia    ", 2));
    f.push_back(Aligned(C::ScrollBox, "ScrollBox1", "TabSheetSmtpCript", TAlign::Client, 0, 0));
    const char* box = "ScrollBox1";
    f.push_back(Label("Label4", box, "Host, server di invio", 12));
    f.push_back(Edit("edtHost_smtpcript", box, 0, 8));
    // Hints here take orders 5 and 6, after the radio groups, while on the SMTP sheet they sit
    // between the edits; either way they never enter the chain.
    f.push_back(Hint("Edit2", box, "es:  smtp.example.com  mail.example.org", 5, 8));
    f.push_back(Label("Label5", box, "Porta", 36));
    f.push_back(Edit("edtPort_smtpcript", box, 1, 32));
    f.push_back(Hint("Edit3", box, "es:  465  587 ", 6, 32));
    f.push_back(Radio("edtAuthType_smtpcript", box, " Authentication Type ", AuthItems, 3, 0, 2, 60, 289));
    f.push_back(Radio("edtMethod", box, " Method ", {"sslvSSLv2", "sslvSSLv23", "sslvSSLv3", "sslvTLSv1"}, 4, 2, 3,
                      98, 430));
    f.push_back(Radio("edtUseTLS", box, " Use TLS ",
                      {"NoTLSSupport", "UseImplicitTLS", "UseRequireTLS", "UseExplicitTLS"}, 4, 0, 4, 136, 430));

    // A sheet with no controls of its own.
    f.push_back(Sheet("TabSheetMailto", "  mailto:  ", 3));
}

void AddMessage(std::vector<TControlDescription>& f) {
    const char* p = "Panel2";
    // Tops below are relative to Panel2, which sits at 278 in JvPanel1.
    f.push_back(Block(p, "JvPanel1", 2, 64 + 214, 580, 261));
    f.push_back(Label("Label9", p, "Mittente", 6));
    f.push_back(Edit("edtSender", p, 0, 2));
    f.push_back(Label("Label8", p, "Destinatari", 26));
    f.push_back(Input(C::Memo, "edtRecipients", p, 1, 120, 24, 350, 42));
    f.push_back(Label("Label14", p, "Destinatari \nin copia conoscenza", 70, 2));
    f.push_back(Input(C::Memo, "edtCCRecipients", p, 2, 120, 68, 350, 42));
    f.push_back(Label("Label6", p, "Oggetto", 116));
    f.push_back(Edit("edtSubject", p, 3, 112));
    f.push_back(Label("Label7", p, "Corpo", 137));
    f.push_back(Input(C::Memo, "edtBody", p, 4, 120, 135, 350, 50));
    f.push_back(Label("Label12", p, "Allegato 1", 190));
    f.push_back(Input(C::FileNameEdit, "edtAttachFile1", p, 5, 120, 186, 353));
    f.push_back(Label("Label13", p, "Allegato 2", 214));
    f.push_back(Input(C::FileNameEdit, "edtAttachFile2", p, 6, 120, 210, 353));
}

void AddBottom(std::vector<TControlDescription>& f) {
    // Two bevels of 2 pixels around the 38-pixel buttons.
    f.push_back(Aligned(C::ToolBar, "ToolBar", "pnlSotto", TAlign::Bottom, 42));
    // The progress of a send, shown only while bytes go out.
    f.push_back(Aligned(C::Panel, "pnlStato", "pnlSotto", TAlign::Bottom, 24));
    f.back().Visible = false;
    f.push_back(Control(C::ProgressBar, "ProgressBar", "pnlStato", 4, 2, 200, 20));
    f.push_back(Control(C::Label, "lblProgresso", "pnlStato", 212, 5, 400, 13));
    // Follows the right edge but not the bottom, as pnlStato keeps a fixed height.
    f.back().Anchors = akLeft | akTop | akRight;
    // Client-aligned, so the log takes what remains of pnlSotto after the ToolBar and pnlStato,
    // which are listed first and stack outermost.
    TControlDescription memo = Aligned(C::LogPane, "Memo", "pnlSotto", TAlign::Client, 0, 1);
    memo.Caption = "Memo";
    f.push_back(memo);

    // Separators open, close and split the three buttons; list order is bar order.
    f.push_back(Tool(C::ToolSeparator, "ToolButton7"));
    f.push_back(Tool(C::ToolButton, "ToolButton6", "actConnetti"));
    f.push_back(Tool(C::ToolSeparator, "ToolButton4"));
    f.push_back(Tool(C::ToolButton, "ToolButton2", "actInviaMail"));
    f.push_back(Tool(C::ToolSeparator, "ToolButton3"));
    f.push_back(Tool(C::ToolButton, "ToolButton1", "actChiudi"));
    f.push_back(Tool(C::ToolSeparator, "ToolButton5"));
}

TFormDescription Build() {
    TFormDescription form;
    form.Name = "FormMailSortello";
    form.Caption = "TelVara - Sortello e-mail";
    form.Width = 677;
    form.Height = 772;
    form.FontName = "Tahoma";
    form.FontHeightPixels = 11;
    AddFrame(form.Controls);
    AddCredentials(form.Controls);
    AddPages(form.Controls);
    AddMessage(form.Controls);
    AddBottom(form.Controls);
    // Each entry is name, caption, hint and image index; the names are those the tool buttons bind
    // to.
    form.Actions = {
        {"actChiudi", "Chiudi", "Chiude il programma", 1},
        {"actConnetti", "Connetti", "Prova la connessione con il server", 0},
        {"actInviaMail", "Invia mail", "Invia la mail ", 2},
    };
    return form;
}

// Appends every tab stop below parent, depth first: children in tab order, each followed at once
// by its subtree. Non-stop containers are still descended into. From the form, pnlSotto (0) comes
// before ScrollBox2 (2), but nothing under pnlSotto is a tab stop, so edtUserName comes first.
void Walk(const TFormDescription& form, const std::string& parent, std::vector<const TControlDescription*>& out) {
    std::vector<const TControlDescription*> children = form.Children(parent);
    // Controls without a tab order keep their list place after the others.
    std::stable_sort(children.begin(), children.end(), [](const auto* a, const auto* b) {
        // Casting -1 to unsigned yields the largest value, which is what sorts unordered controls
        // last.
        const unsigned ka = static_cast<unsigned>(a->TabOrder), kb = static_cast<unsigned>(b->TabOrder);
        return ka < kb;
    });
    for (const TControlDescription* child : children) {
        if (child->TabStop) out.push_back(child);
        Walk(form, child->Name, out);
    }
}

}  // namespace

// Linear scan where the first row with that name wins; the pointer is valid only while Controls is
// unchanged.
const TControlDescription* TFormDescription::Find(const std::string& name) const {
    for (const TControlDescription& c : Controls)
        if (c.Name == name) return &c;
    return nullptr;
}

std::vector<const TControlDescription*> TFormDescription::Children(const std::string& parent) const {
    std::vector<const TControlDescription*> children;
    for (const TControlDescription& c : Controls)
        if (c.Parent == parent) children.push_back(&c);
    return children;
}

std::vector<const TControlDescription*> TFormDescription::TabChain() const {
    std::vector<const TControlDescription*> chain;
    // Starts at the form itself, whose children have an empty Parent.
    Walk(*this, "", chain);
    return chain;
}

const TFormDescription& FormMailSortelloDescription() {
    // Built on the first call only; later calls return the same object, which lives until the
    // program ends.
    static const TFormDescription form = Build();
    return form;
}

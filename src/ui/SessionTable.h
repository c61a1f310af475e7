#pragma once

#include "model/SessionModel.h"
#include "model/Types.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

namespace kst::ui
{

/** The main list of the window: one row per track of the session, 22 columns of file facts,
    measurements, the automatic status and the engineer's verdict.

    The table reads the session model through a reference and never writes it; everything it
    wants changed it reports through the six function-object members, each called only when
    set. Every index that crosses this interface is a model index (session order); -1 means
    none, and an index outside the session is ignored. Display rows (the table's own order,
    session order or sorted by a column) stay inside the table.

    The table keeps its own display order, rebuilt by refresh(): call refresh() after every
    change of the model or of its profile. Between a model change and the next refresh(),
    getNumRows() follows the model at once while rows the display order does not cover draw
    only their background and report nothing.

    Files in the program folder (folders::program()): "columns.txt", the header texts of the
    hidden columns (written only by the column chooser), and "header-trace.log", a trace of
    header presses, emptied when the table is built.

    Message thread only. The model must outlive the table. */
class SessionTable : public juce::Component,
                     public juce::TableListBoxModel,
                     public juce::DragAndDropTarget,
                     private juce::TableHeaderComponent::Listener,
                     private juce::ScrollBar::Listener
{
public:
    /** What one cell shows: its text, the status that colours its mark (value columns) or its
        text (status and verdict columns; Status::none for none), and the multiplier of the
        text's alpha (1, or 0.6 to 1 by the analyzer's confidence for tempo and key). */
    struct Cell
    {
        juce::String text;
        Status status = Status::none;
        float alpha = 1.0f;
    };

    /** Column ids (the header's ids; also the ids of the column chooser's items). */
    enum ColumnId
    {
        colNumber = 1,
        colFilename = 2,
        colLength = 3,
        colSampleRate = 4,
        colBitDepth = 5,
        colLufs = 6,
        colDigitalPeak = 7,
        colTruePeak = 8,
        colLra = 9,
        colPlr = 10,
        colCorrelation = 11,
        colClips = 12,
        colTempo = 13,
        colKey = 14,
        colNoiseFloor = 15,
        colVerdict = 16,
        colStatus = 17,
        colRmsAverage = 18,
        colRmsMaximum = 19,
        colRmsMinimum = 20,
        colDcOffset = 21,
        colChannels = 22
    };

    /** Builds the list, its header (which starts a new "header-trace.log") and the 22 columns,
        then applies "columns.txt" (or hides the default set: RMS Maximum, RMS Minimum, Noise
        Floor, DC Offset, Verdict). The display order is empty until the first refresh(). */
    explicit SessionTable (SessionModel& model);
    ~SessionTable() override;

    //==============================================================================
    // Intent reported to the owner. Each is called only when set.

    /** The selection changed with notification (a click on a row, selectAllRows,
        selectAdjacentRow) and a row is still selected: the model index of the last selected
        row. Never called from refresh(), selectModelRow() or reselectModelRows(). */
    std::function<void (int modelIndex)> onRowSelected;

    /** Delete or Backspace in the list. */
    std::function<void()> onDeleteKey;

    /** Return in the list. */
    std::function<void()> onReturnKey;

    /** A choice from a row's verdict menu: the model index of that track at the moment the
        menu closed (the track is followed by its path while the menu is open, so results that
        move rows meanwhile cannot redirect the verdict; a track removed meanwhile reports
        nothing) and the verdict (Verdict::unset for "Clear"). */
    std::function<void (int modelIndex, Verdict verdict)> onVerdictChosen;

    /** One row was dragged to a new place: every model index once, in the new display order
        (top first). Sorting has been cleared. Hand it to SessionModel::reorder, then refresh(). */
    std::function<void (const std::vector<int>& newOrder)> onReorder;

    /** The column choice could not be written: "columns.txt" (named here) or its folder could
        not be made or replaced. The columns stay as chosen for this run. */
    std::function<void (const juce::File& columnsFile)> onColumnsNotSaved;

    //==============================================================================
    // Content and selection (all indices are model indices).

    /** Rebuilds the display order from the model, updates the list and keeps the same tracks
        selected. Notifies nothing: no onRowSelected, even when the selected rows disappear. */
    void refresh();

    /** Rebuilds the display order only (session order, or stably sorted by the sort column);
        refresh() calls it. */
    void rebuildOrder();

    /** The model indices of the selected rows, sorted descending (removal works from the back). */
    std::vector<int> selectedModelIndices() const;

    /** The model indices of the selected rows in display order, top row first. */
    std::vector<int> selectedModelIndicesInDisplayOrder() const;

    /** Selects the one row showing this model index, without notification; a negative index
        clears the selection; an index no row shows selects nothing. */
    void selectModelRow (int modelIndex);

    /** Selects exactly the rows showing these model indices, without notification; indices no
        row shows are skipped. */
    void reselectModelRows (const std::vector<int>& modelIndices);

    /** Selects every row, with notification. */
    void selectAllRows();

    /** Clears the selection (the framework's deselect-all). */
    void deselectAllRows();

    /** Selects one row, delta rows from the first selected row (row 0 when none is selected),
        clamped to the rows; scrolls to it and notifies. Nothing when the list is empty. */
    void selectAdjacentRow (int delta);

    /** The model index of the row under a point in this component's coordinates; -1 over the
        header, outside the list's rows or over a row the display order does not cover. */
    int modelIndexAtPosition (juce::Point<int> point) const;

    //==============================================================================
    // Marks.

    /** Marks the track being played (-1 for none); repaints only when it changed. */
    void setPlayingRow (int modelIndex);

    /** Analysis progress of the file with this exact path, clamped to 0..1 (NaN reads as 0),
        drawn as a bar in its row. Only that row is repainted (none while the file has no row
        or the row is not in the display order yet). */
    void setProgress (const juce::String& path, float fraction);

    /** Removes the file's progress bar. */
    void clearProgress (const juce::String& path);

    /** What a row says about its file itself, beside the values of its analysis. */
    enum class FileMark
    {
        none,
        changed, ///< the file changed since its analysis
        missing  ///< the file is no longer at its path
    };

    /** Marks the row of the file with this exact path (FileMark::none clears the mark): a short
        note under its name (fileMarkNote) says that the values beside it are of audio the file
        no longer holds, the name's tooltip says it whole, and those values are dimmed. A mark
        whose path has no row at a refresh() is dropped. Only that row is repainted. */
    void setFileMark (const juce::String& path, FileMark mark);

    /** The mark of a path; FileMark::none when it has none. */
    FileMark getFileMark (const juce::String& path) const;

    /** The note under a marked row's name: "changed - analysing again" while its analysis
        progress shows, "changed - could not be analysed" once no analysis of it runs, "missing -
        moved or deleted"; empty for a path without a mark. */
    juce::String fileMarkNote (const juce::String& path) const;

    /** The tooltip of a marked row's name, the whole story of its note; empty without a mark. */
    juce::String fileMarkTooltip (const juce::String& path) const;

    //==============================================================================
    // Columns.

    /** Opens the column chooser asynchronously, attached to target (or at the mouse when null):
        one ticked-when-visible item per column that is not always on. A choice toggles that
        column and writes "columns.txt". */
    void showColumnChooser (juce::Component* target);

    /** Applies "columns.txt" (the program folder's, else the earlier program folder's:
        folders::toRead): hides the columns whose header text is one of its lines (exact);
        always-on columns stay visible. Without a readable file (missing, a pipe or a device in
        its place: readTextFile) hides the default set. */
    void applyStoredColumnVisibility();

    /** Writes "columns.txt" from the header's visibility: the hidden columns' header texts in
        header order, CRLF between them, none after the last, replacing the file safely. False,
        after onColumnsNotSaved, when the program folder cannot be created or the file cannot be
        written; the columns stay as they are shown. */
    bool persistColumnVisibility();

    /** "columns.txt" in the program folder. */
    static juce::File columnConfigFile();

    /** "header-trace.log" in the program folder. */
    static juce::File headerTraceFile();

    /** True for "#", "Filename" and "Status" (1, 2, 17), which are never hidden. */
    bool isAlwaysOnColumn (int columnId) const;

    /** The divider family of a column (0..6); ids outside 1..22 are family 6. */
    static int columnFamily (int columnId);

    /** The x positions (header and row coordinates) of the 1-pixel lines between neighbouring
        visible columns of different families, left to right. */
    std::vector<int> familyDividerPositions() const;

    /** The widths (pixels) of the visible columns, given by id in header order, in a list
        `available` pixels wide: their default widths when those fit. Otherwise the columns give
        way: first the file facts and measurements, each in proportion to what it has above its
        compact width (its widest usual value and its name, on two lines where the name has a
        blank), then "Filename" down to 140; "#" and "Status" keep theirs. What is still too wide
        scrolls. */
    static std::vector<int> fittedColumnWidths (const std::vector<int>& visibleColumnIds, int available);

    /** The columns that never scroll out of view: "#", "Filename", "Status" and "Verdict", so
        that a file's name and its rating are seen together at every width. */
    static bool isPinnedColumn (int columnId) noexcept;

    /** Which visible columns a list `available` pixels wide shows when the columns want
        `widths` (by id in header order) and the measurements are scrolled to their `first`. */
    struct ColumnWindow
    {
        std::vector<int> widths; ///< per column; 0 for a measurement scrolled out of view
        int first = 0;           ///< the first measurement shown, limited to the last useful start
        int shown = 0;           ///< how many measurements are shown, side by side from `first`
        int scrolling = 0;       ///< how many visible columns are measurements (not pinned)
    };

    /** When the wanted widths fit, all of them. Otherwise the pinned columns keep theirs and the
        measurements (every other visible column, in header order) show from `first` as many
        whole columns as the rest holds; the others get width 0. With `growFilename`, room the
        window leaves over widens "Filename" (up to its most). */
    static ColumnWindow windowColumns (const std::vector<int>& visibleColumnIds, const std::vector<int>& widths,
                                       int available, int first, bool growFilename);

    /** Gives the visible columns fittedColumnWidths for the list's width less a vertical scroll
        bar (so that rows arriving later never bring a horizontal one), or, once a column was
        resized by hand, the engineer's widths. What still does not fit is windowed
        (windowColumns): the name and the rating stay, and a scroll bar under the measurements
        moves them a column at a time. Runs when the table is resized and when columns are
        shown, hidden, moved or resized by hand. */
    void fitColumnsToWidth();

    /** True while some measurements are out of view and the scroll bar under them shows. */
    bool measurementsScroll() const noexcept;

    /** Moves the measurement window by whole columns (positive: to the right). */
    void scrollMeasurements (int columns);

    /** The first measurement column shown (0 while none is scrolled out). */
    int getFirstMeasureColumn() const noexcept { return firstMeasureColumn; }

    /** The scroll bar under the measurements. */
    juce::ScrollBar& getMeasureScrollBar() noexcept { return measureScroll; }

    /** The header, for its geometry (column positions, visibility, sort column). */
    juce::TableHeaderComponent& getHeader() const noexcept;

    /** The list itself. */
    juce::TableListBox& getListBox() noexcept { return table; }

    //==============================================================================
    // Cells.

    /** What a track's cell shows in a column; status is the track's automatic status. A
        missing measurement gives the en dash with status none; -190 or lower gives "-inf". */
    Cell cellFor (const TrackRecord& record, Status status, int columnId) const;

    /** The tooltip of a track's cell: in the column of a rated measurement, the reason lines
        that the model profile's rules on it give (Evaluator::judge), failures first, one per
        line, the value written with the places it takes to see why (a cell that shows -1.00
        under a maximum of -1 says "true_peak_dbtp -0.997 exceeds max -1.00"); empty for a
        value that breaks nothing, a missing measurement and every other column. */
    juce::String cellTooltip (const TrackRecord& record, int columnId) const;

    //==============================================================================
    // State, for the owner and for tests.

    const std::vector<int>& getDisplayOrder() const noexcept { return displayOrder; }
    int getSortColumnId() const noexcept { return sortColumnId; }
    bool isSortedForwards() const noexcept { return sortForwards; }
    int getPlayingRow() const noexcept { return playingModelIndex; }
    int getDropInsertIndex() const noexcept { return dropInsertIndex; }
    int getVerdictMenuRow() const noexcept { return verdictMenuRow; }
    int getHoverRow() const noexcept { return hoverRow; }
    int getHoverColumnId() const noexcept { return hoverColumnId; }

    /** The stored progress of a path, or a negative value when it has none. */
    float getProgress (const juce::String& path) const;

    //==============================================================================
    // Menus. The pop-ups are asynchronous; what their closing does is public so that it can
    // be driven without a pop-up.

    /** Shows a menu and later calls back once with the chosen item id (0 when dismissed). */
    using MenuLauncher = std::function<void (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                             std::function<void (int result)> onClosed)>;

    /** How the verdict menu and the column chooser are shown; by default the framework's
        asynchronous pop-up. Replaceable (e.g. by a test that has no window manager). */
    MenuLauncher launchMenu;

    /** Opens the verdict menu of a display row (as a click on its verdict cell does): the
        track is remembered by path, the row's pill shows as open. Ignored for rows the display
        order does not cover. */
    void openVerdictMenu (int row);

    /** What closing the open verdict menu does: the pill closes; results 1..5 report PASS,
        FIX, HOLD, FAIL or unset for the remembered track at its current model index. Nothing
        is reported for 0 or when the track has left the session. */
    void verdictMenuClosed (int result);

    /** The verdict menu's items: header "Your verdict (persists for this audio)", 1 "PASS",
        2 "FIX", 3 "HOLD", 4 "FAIL", separator, 5 "Clear". */
    static juce::PopupMenu buildVerdictMenu();

    /** The column chooser's items for the header's current visibility. */
    juce::PopupMenu buildColumnChooserMenu() const;

    /** What a column chooser result does: 1 or more toggles that column (never an always-on
        one) and writes "columns.txt"; 0 (dismissed) changes nothing. */
    void columnChooserClosed (int result);

    //==============================================================================
    // juce::Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    // juce::DragAndDropTarget: row drags ("kst::rowdrag:" and a display row number).
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    class TipHeader;

    bool coversRow (int row) const noexcept;
    int modelIndexOfRow (int row) const noexcept;
    int displayRowOfModelIndex (int modelIndex) const noexcept;
    int modelIndexOfPath (const juce::String& path) const noexcept;
    void sortDisplayOrder();
    void repaintRowOfPath (const juce::String& path);
    int insertionIndexAt (juce::Point<int> localPoint) const;
    juce::Colour dimColourOfRow (int row) const;

    SessionModel& model;
    juce::TableListBox table;
    TipHeader* header = nullptr; // owned by the list

    std::vector<int> displayOrder;
    int sortColumnId = 0;
    bool sortForwards = true;
    int dropInsertIndex = -1;
    int playingModelIndex = -1;
    int hoverRow = -1;
    int hoverColumnId = 0;
    int pressedRow = -1;
    int verdictMenuRow = -1;
    std::map<juce::String, float> progressByPath;
    std::map<juce::String, FileMark> fileMarks;
    /** The display row of each track's path as of the last rebuildOrder(): a progress report
        repaints its own row only, and none for a file that has no row yet. */
    std::unordered_map<juce::String, int, PathHash, PathEqual> displayRowOfPath;

    // The track whose verdict menu is open, by path, and a count that lets a late close of an
    // older menu be told apart from the current one.
    juce::String verdictMenuPath;
    int verdictMenuGeneration = 0;

    // The track being dragged, by path, and the display row its drag description names.
    juce::String dragPath;
    int dragRow = -1;

    bool refreshing = false;
    bool columnsSizedByHand = false;

    // The measurement window: the scroll bar under it, its first column, and the width each
    // column has while in view (a column out of view has width 0 in the header).
    static constexpr int measureScrollHeight = 10;
    juce::ScrollBar measureScroll { false };
    int firstMeasureColumn = 0;
    std::map<int, int> restingWidths;
    bool fitting = false;
    void layOutChildren();
    void placeMeasureScroll();

    // juce::ScrollBar::Listener
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    // juce::TableHeaderComponent::Listener
    void tableColumnsChanged (juce::TableHeaderComponent*) override;
    void tableColumnsResized (juce::TableHeaderComponent*) override;
    void tableSortOrderChanged (juce::TableHeaderComponent*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionTable)
};

} // namespace kst::ui

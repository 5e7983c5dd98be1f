#pragma once

#include "kit/ui/ListModel.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

/// A routine-page row model that can stand for an exercise: only the divider model is one.
class EssentialsExerciseCellModel {
public:
    virtual ~EssentialsExerciseCellModel() = default;
    bool isDivider() const { return m_divider; }
    void setDivider(bool divider) { m_divider = divider; }

private:
    bool m_divider = false;
};

/// A routine-page row model with a background shade (which may be absent).
class EssentialsExerciseShadedCellModel {
public:
    virtual ~EssentialsExerciseShadedCellModel() = default;
    std::optional<QColor> shade() const { return m_shade; }
    void setShade(const std::optional<QColor>& shade) { m_shade = shade; }

private:
    std::optional<QColor> m_shade;
};

/// The values of a template row: value1 ... valueN, each absent when its column is blank.
/// The subclasses fix N (A: 2, B: 3, C: 4, D: 7).
class EssentialsExerciseTemplateCellModel : public kit::ListCellModel,
                                            public EssentialsExerciseCellModel,
                                            public EssentialsExerciseShadedCellModel {
public:
    using Value = std::optional<QString>;

    /// Value `number` (1-based); absent out of range.
    Value value(int number) const;
    void setValue(int number, const Value& value);

    bool isEqual(const kit::ListCellModel& other) const override;

protected:
    explicit EssentialsExerciseTemplateCellModel(int count) : m_values(count) {}

private:
    QList<Value> m_values;
};

class EssentialsExerciseACellModel : public EssentialsExerciseTemplateCellModel {
public:
    static constexpr int ColumnCount = 2;
    EssentialsExerciseACellModel() : EssentialsExerciseTemplateCellModel(ColumnCount) {}
};

class EssentialsExerciseBCellModel : public EssentialsExerciseTemplateCellModel {
public:
    static constexpr int ColumnCount = 3;
    EssentialsExerciseBCellModel() : EssentialsExerciseTemplateCellModel(ColumnCount) {}
};

class EssentialsExerciseCCellModel : public EssentialsExerciseTemplateCellModel {
public:
    static constexpr int ColumnCount = 4;
    EssentialsExerciseCCellModel() : EssentialsExerciseTemplateCellModel(ColumnCount) {}
};

class EssentialsExerciseDCellModel : public EssentialsExerciseTemplateCellModel {
public:
    static constexpr int ColumnCount = 7;
    EssentialsExerciseDCellModel() : EssentialsExerciseTemplateCellModel(ColumnCount) {}
};

/// A divider row: the line, and which bands show above and below it in which colours.
class EssentialsExerciseDividerCellModel : public kit::ListCellModel,
                                           public EssentialsExerciseCellModel {
public:
    std::optional<QColor> topColor;
    std::optional<QColor> bottomColor;
    bool showTop = false;
    bool showBottom = false;

    bool isEqual(const kit::ListCellModel& other) const override;
};

/// The note row: the routine's short description (or "No Content").
class EssentialsExerciseQuickNotesCellModel : public kit::ListCellModel {
public:
    std::optional<QString> text;
    bool isEqual(const kit::ListCellModel& other) const override;
};

/// The guide row: an icon glyph, the guide's title and a disclosure glyph.
class EssentialsExerciseGuideCellModel : public kit::ListCellModel {
public:
    std::optional<QString> icon;
    std::optional<QString> title;
    std::optional<QString> disclosure;
    bool isEqual(const kit::ListCellModel& other) const override;
};

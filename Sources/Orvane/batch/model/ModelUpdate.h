#pragma once

#include "ConversionModel.h"

// One step of changes to a ConversionModel: the outermost step, when it ends, announces what changed and
// runs the follow-up rules (see ConversionModel::settle). Main thread.
class ModelUpdate
{
public:
    explicit ModelUpdate(ConversionModel &model)
        : m_model(model)
    {
        m_model.begin();
    }
    ~ModelUpdate() { m_model.end(); }
    ModelUpdate(const ModelUpdate &) = delete;
    ModelUpdate &operator=(const ModelUpdate &) = delete;

private:
    ConversionModel &m_model;
};

// Shared by the model's source files: a field takes a new value and is marked changed, only when the value
// really differs.
template<typename T>
void ConversionModel::assign(T &field, const T &value, Field which)
{
    if (field == value)
        return;
    field = value;
    touch(which);
}

// A growable list of item pointers, as the platform hands them between modules.
//
// Layout: count, growth step (10), capacity, item array obtained with malloc.
// Appending past the capacity grows it by the step (realloc). The list never
// owns its items: destruction frees only the array. Copies get an array of
// their own holding the same item pointers.
#pragma once

#include <cstdlib>
#include <cstring>

template <class T> class QELVizPtrList
{
public:
    static constexpr int kGrowthStep = 10;

    QELVizPtrList() = default;
    QELVizPtrList(const QELVizPtrList& other) { CopyFrom(other); }
    QELVizPtrList(QELVizPtrList&& other) noexcept { Steal(other); }
    QELVizPtrList& operator=(const QELVizPtrList& other)
    {
        if (this != &other)
        {
            Release();
            CopyFrom(other);
        }
        return *this;
    }
    QELVizPtrList& operator=(QELVizPtrList&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            Steal(other);
        }
        return *this;
    }
    ~QELVizPtrList() { Release(); }

    // 1 when appended, 0 when the array could not grow (the list is unchanged).
    [[nodiscard]] int Append(T* item)
    {
        if (_count == _capacity)
        {
            const int grown = _capacity + _step;
            void* array = std::realloc(static_cast<void*>(_items),
                                       sizeof(T*) * static_cast<std::size_t>(grown));
            if (array == nullptr)
            {
                return 0;
            }
            _items = static_cast<T**>(array);
            _capacity = grown;
        }
        _items[_count++] = item;
        return 1;
    }

    int Size() const { return _count; }
    int GetCapacity() const { return _capacity; }
    int GetGrowthStep() const { return _step; }
    T* operator[](int i) const { return _items[i]; }

    // Frees the item array (not the items); the list is empty afterwards.
    void Release()
    {
        std::free(static_cast<void*>(_items));
        _items = nullptr;
        _count = 0;
        _capacity = 0;
    }

private:
    void CopyFrom(const QELVizPtrList& other)
    {
        _step = other._step;
        if (other._capacity == 0)
        {
            return;
        }
        const std::size_t bytes = sizeof(T*) * static_cast<std::size_t>(other._capacity);
        _items = static_cast<T**>(std::malloc(bytes));
        if (_items == nullptr)
        {
            return; // an empty copy: callers see Size() == 0
        }
        std::memcpy(static_cast<void*>(_items), static_cast<const void*>(other._items), bytes);
        _count = other._count;
        _capacity = other._capacity;
    }
    void Steal(QELVizPtrList& other)
    {
        _count = other._count;
        _step = other._step;
        _capacity = other._capacity;
        _items = other._items;
        other._items = nullptr;
        other._count = 0;
        other._capacity = 0;
    }

    int _count = 0;
    int _step = kGrowthStep;
    int _capacity = 0;
    T** _items = nullptr;
};

namespace zv { void formsPlaceholder() {} }

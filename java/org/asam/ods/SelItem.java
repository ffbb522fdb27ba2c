package org.asam.ods;

/** One item of an extended query's condition: a condition or an operator. */
public final class SelItem {
    private SelType discriminator = SelType.SEL_VALUE_TYPE;
    private SelValueExt value;
    private SelOperator operator;

    public SelItem() {
    }

    public SelType discriminator() {
        return discriminator;
    }

    public SelValueExt value() {
        if (discriminator.value() != SelType._SEL_VALUE_TYPE) {
            throw new IllegalStateException("SelItem holds an operator");
        }
        return value;
    }

    public void value(SelValueExt value) {
        discriminator = SelType.SEL_VALUE_TYPE;
        this.value = value;
        this.operator = null;
    }

    public SelOperator _operator() {
        if (discriminator.value() != SelType._SEL_OPERATOR_TYPE) {
            throw new IllegalStateException("SelItem holds a condition");
        }
        return operator;
    }

    public void _operator(SelOperator operator) {
        discriminator = SelType.SEL_OPERATOR_TYPE;
        this.operator = operator;
        this.value = null;
    }
}

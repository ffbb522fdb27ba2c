package org.asam.ods;

/** The data type of an ODS value. Equal when their values are equal. */
public final class DataType {
    public static final int _DT_UNKNOWN = 0;
    public static final DataType DT_UNKNOWN = new DataType(_DT_UNKNOWN);
    public static final int _DT_STRING = 1;
    public static final DataType DT_STRING = new DataType(_DT_STRING);
    public static final int _DT_SHORT = 2;
    public static final DataType DT_SHORT = new DataType(_DT_SHORT);
    public static final int _DT_FLOAT = 3;
    public static final DataType DT_FLOAT = new DataType(_DT_FLOAT);
    public static final int _DT_BOOLEAN = 4;
    public static final DataType DT_BOOLEAN = new DataType(_DT_BOOLEAN);
    public static final int _DT_BYTE = 5;
    public static final DataType DT_BYTE = new DataType(_DT_BYTE);
    public static final int _DT_LONG = 6;
    public static final DataType DT_LONG = new DataType(_DT_LONG);
    public static final int _DT_DOUBLE = 7;
    public static final DataType DT_DOUBLE = new DataType(_DT_DOUBLE);
    public static final int _DT_LONGLONG = 8;
    public static final DataType DT_LONGLONG = new DataType(_DT_LONGLONG);
    public static final int _DT_ID = 9;
    public static final DataType DT_ID = new DataType(_DT_ID);
    public static final int _DT_DATE = 10;
    public static final DataType DT_DATE = new DataType(_DT_DATE);
    public static final int _DT_BYTESTR = 11;
    public static final DataType DT_BYTESTR = new DataType(_DT_BYTESTR);
    public static final int _DT_BLOB = 12;
    public static final DataType DT_BLOB = new DataType(_DT_BLOB);
    public static final int _DT_COMPLEX = 13;
    public static final DataType DT_COMPLEX = new DataType(_DT_COMPLEX);
    public static final int _DT_DCOMPLEX = 14;
    public static final DataType DT_DCOMPLEX = new DataType(_DT_DCOMPLEX);
    public static final int _DS_STRING = 15;
    public static final DataType DS_STRING = new DataType(_DS_STRING);
    public static final int _DS_SHORT = 16;
    public static final DataType DS_SHORT = new DataType(_DS_SHORT);
    public static final int _DS_FLOAT = 17;
    public static final DataType DS_FLOAT = new DataType(_DS_FLOAT);
    public static final int _DS_BOOLEAN = 18;
    public static final DataType DS_BOOLEAN = new DataType(_DS_BOOLEAN);
    public static final int _DS_BYTE = 19;
    public static final DataType DS_BYTE = new DataType(_DS_BYTE);
    public static final int _DS_LONG = 20;
    public static final DataType DS_LONG = new DataType(_DS_LONG);
    public static final int _DS_DOUBLE = 21;
    public static final DataType DS_DOUBLE = new DataType(_DS_DOUBLE);
    public static final int _DS_LONGLONG = 22;
    public static final DataType DS_LONGLONG = new DataType(_DS_LONGLONG);
    public static final int _DS_COMPLEX = 23;
    public static final DataType DS_COMPLEX = new DataType(_DS_COMPLEX);
    public static final int _DS_DCOMPLEX = 24;
    public static final DataType DS_DCOMPLEX = new DataType(_DS_DCOMPLEX);
    public static final int _DS_ID = 25;
    public static final DataType DS_ID = new DataType(_DS_ID);
    public static final int _DS_DATE = 26;
    public static final DataType DS_DATE = new DataType(_DS_DATE);
    public static final int _DS_BYTESTR = 27;
    public static final DataType DS_BYTESTR = new DataType(_DS_BYTESTR);
    public static final int _DT_EXTERNALREFERENCE = 28;
    public static final DataType DT_EXTERNALREFERENCE = new DataType(_DT_EXTERNALREFERENCE);
    public static final int _DS_EXTERNALREFERENCE = 29;
    public static final DataType DS_EXTERNALREFERENCE = new DataType(_DS_EXTERNALREFERENCE);
    public static final int _DT_ENUM = 30;
    public static final DataType DT_ENUM = new DataType(_DT_ENUM);
    public static final int _DS_ENUM = 31;
    public static final DataType DS_ENUM = new DataType(_DS_ENUM);

    private final int value;

    public DataType(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static DataType from_int(int value) {
        return new DataType(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof DataType && (((DataType) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "DataType(" + value + ")";
    }
}
